// Times each hostile MPEG-4, WAV and MP3 layout through the calls that are
// costly on it, every case in a process of its own, with
// that process's peak resident set size and the file's size on disk.
//
// Usage: HostileInputBench
// The files are made (sparse where they are zeros) in the temporary folder.

#include "bench/BenchSupport.h"
#include "engine/AudioFile.h"
#include "engine/SplitApp.h"
#include "engine/StringConv.h"
#include "engine/TempFile.h"
#include "engine/adapters/mp4/Mp4File.h"
#include "engine/adapters/mp4/Mp4Optimizer.h"
#include "engine/formats/wav/WavParser.h"
#include "engine/gain/AACGain.h"
#include "engine/gain/Multiplicator.h"
#include "engine/gain/WAVGain.h"
#include "tests/support/Mp4TestFiles.h"
#include "tests/support/WavBuilder.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Set once in main before any case is made; each forked child inherits it, so every File path
// inside a case's calls names the same folder.
std::string g_sFolder;

std::string File(const std::string& name)
{
    return g_sFolder + "/" + name;
}

// Blocks on disk, in MB.
double DiskMb(const std::string& path)
{
    // st_blocks counts 512-byte units, so this reports the blocks actually allocated: a sparse 1
    // GiB file with only its header and last byte written shows well under 1 MB. A failed stat
    // reads as 0.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_blocks * 512.0 / 1e6 : 0.0;
}

// Writes `head`, seeks to `size - 1` and writes one zero byte, so the file is `size` bytes long
// while the gap after the head stays a hole. `size` must exceed the head's length.
bool WriteSparse(const std::string& path, const std::vector<unsigned char>& head, uint64_t size)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    bool ok = std::fwrite(head.data(), 1, head.size(), out) == head.size();
    // fputc returns the byte it wrote, here 0, so comparing with 0 checks that the last byte went
    // out.
    ok = ok && ::fseeko(out, off_t(size - 1), SEEK_SET) == 0 && std::fputc(0, out) == 0;
    return std::fclose(out) == 0 && ok;
}

// `size` bytes of one value, where no frame can start.
bool WriteRun(const std::string& path, unsigned char value, size_t size)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    const std::vector<unsigned char> block(1 << 20, value);
    bool ok = true;
    // Writes whole 1 MiB blocks and a shorter last one: 100 MiB is exactly 100 blocks, 1.5 MiB
    // would be one block then half a block. The first short write stops the loop.
    for (size_t done = 0; ok && done < size; done += block.size())
        ok = std::fwrite(block.data(), 1, std::min(block.size(), size - done), out)
             == std::min(block.size(), size - done);
    return std::fclose(out) == 0 && ok;
}

// Mono, 8000 Hz, 8-bit gives 8 bytes per millisecond, so 1000 ms is 8000 bytes. 0x80 is silence in
// unsigned 8-bit PCM. With 0 ms the data is empty.
WavLayout Plain8k(int ms)
{
    WavLayout layout;
    layout.m_nChannels = 1;
    layout.m_nRate = 8000;
    layout.m_nBits = 8;
    layout.m_Data.assign(size_t(8 * ms), 0x80);
    return layout;
}

// m_Make runs in the parent before the fork and is not timed. m_Run runs in the child and its
// answer comes back through the pipe. m_sFile is the file whose size on disk is printed.
struct Case {
    const char* m_sName;
    std::string m_sFile; // made before the clock starts
    std::function<bool()> m_Make;
    std::function<std::string()> m_Run; // what the call answered
};

// Runs the case in a child: its time (wall and CPU: other work on the machine
// stretches the first), its peak memory, the file's real size.
void Measure(const Case& c)
{
    if (!c.m_Make()) {
        std::printf("%-44s could not make the file\n", c.m_sName);
        return;
    }
    // Flushed before the fork so that the child does not inherit text still waiting in the stdout
    // buffer.
    std::fflush(stdout);
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    const pid_t child = ::fork();
    // In the child: the timed call, then "seconds answer" on the pipe, then _exit, which skips
    // atexit handlers and stdio flushing.
    if (child == 0) {
        ::close(fds[0]);
        const auto t = Clock::now();
        const std::string answer = c.m_Run();
        const double s = Seconds(t);
        const std::string line = std::to_string(s) + " " + answer;
        (void)!::write(fds[1], line.data(), line.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    // The parent closed its write end first, so a child that dies before writing makes read return
    // 0 instead of blocking. One read of at most 255 bytes takes the whole short line.
    char text[256] = {};
    const ssize_t n = ::read(fds[0], text, sizeof(text) - 1);
    ::close(fds[0]);
    int status = 0;
    // wait4 reaps the child and fills `usage` with that child's own CPU times and peak resident
    // set size.
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    double seconds = 0;
    char answer[200] = {};
    // No byte read, or no leading number, means the child never finished its call. For "0.512000
    // opens", seconds is 0.512 and answer is "opens". CPU adds user and system time: 0.7 s plus
    // 0.4 s prints 1.1 s.
    if (n <= 0 || std::sscanf(text, "%lf %199[^\n]", &seconds, answer) < 1)
        std::printf("%-44s died (status %d)\n", c.m_sName, status);
    else
        std::printf("%-44s %7.3f s (%6.3f s CPU)  %7.1f MB peak  %8.1f MB on disk  %s\n", c.m_sName, seconds,
                    usage.ru_utime.tv_sec + usage.ru_stime.tv_sec
                        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6,
                    usage.ru_maxrss / 1024.0, DiskMb(c.m_sFile), answer);
}

// "opens" on success. Otherwise "refused", with the error in parentheses when there is one, as in
// "refused (reason)".
std::string Opened(bool ok, const std::string& error = "")
{
    return ok ? "opens" : "refused" + (error.empty() ? "" : " (" + error + ")");
}

} // namespace

int main()
{
    // A failure of mkdir, such as a folder left by an earlier run, is not checked.
    g_sFolder = ToPath(GetTempFolder()).string() + "/hostile-bench";
    ::mkdir(g_sFolder.c_str(), 0700);
    // One -6 dB fragment over the full 1000 ms length. The AAC gain cases capture it by reference,
    // and it outlives every case.
    Multiplicator envelope;
    envelope.SetLength(1000);
    envelope.AddFragment(0, 1000, -6.0, -6.0);

    // Cases run in this order. Those whose make step just returns true use the file written by the
    // case before them, and the channels case uses plain.wav from the rate case.
    std::vector<Case> cases = {
        {"mp4: 64 Mi one-byte samples, open", File("fixed64.m4a"),
         [] { return WriteSparseMp4(File("fixed64.m4a"), BuildFixedSizeMp4(1, 64u << 20, 64u << 20, 0)); },
         [] {
             Mp4File f;
             return Opened(f.Open(Utf8ToWString(File("fixed64.m4a"))), f.GetError());
         }},
        {"mp4: 64 Mi one-byte samples, AAC gain", File("fixed64.m4a"), [] { return true; },
         [&] {
             AACGain gain;
             const std::wstring m = gain.ApplyEnvelope(Utf8ToWString(File("fixed64.m4a")), &envelope, nullptr);
             return m.empty() ? std::string("done") : std::string("refused");
         }},
        {"mp4: 256 Mi one-byte samples, open", File("fixed256.m4a"),
         [] { return WriteSparseMp4(File("fixed256.m4a"), BuildFixedSizeMp4(1, 256u << 20, 256u << 20, 0)); },
         [] {
             Mp4File f;
             return Opened(f.Open(Utf8ToWString(File("fixed256.m4a"))), f.GetError());
         }},
        {"mp4: 250000 boxes + chunks, moov-first", File("boxes.m4a"),
         [] { return WriteSparseMp4(File("boxes.m4a"), BuildFixedSizeMp4(1, 250000, 1, 250000)); },
         [] {
             Mp4File f;
             if (!f.Open(Utf8ToWString(File("boxes.m4a"))))
                 return std::string("open refused");
             // The rewrite goes to boxes-out.m4a, so boxes.m4a stays as made for the gain case
             // that follows.
             return std::string(Mp4Optimizer::RewriteMoovFirst(f, Utf8ToWString(File("boxes-out.m4a"))) ? "done"
                                                                                                        : "failed");
         }},
        {"mp4: 250000 boxes + chunks, AAC gain", File("boxes.m4a"), [] { return true; },
         [&] {
             AACGain gain;
             return gain.ApplyEnvelope(Utf8ToWString(File("boxes.m4a")), &envelope, nullptr).empty()
                        ? std::string("done")
                        : std::string("refused");
         }},
        {"wav: 32 MiB of zeros, no data chunk", File("zeros32.wav"),
         [] {
             std::vector<unsigned char> head = BuildWav(Plain8k(0));
             // 36 bytes is the RIFF header plus a 16-byte fmt chunk in the canonical PCM layout.
             // Cutting there leaves no data chunk header, and the rest of the 32 MiB file is a
             // zero-filled hole.
             head.resize(36);
             return WriteSparse(File("zeros32.wav"), head, uint64_t(32) << 20);
         },
         [] {
             WavParser p;
             return Opened(p.Open(Utf8ToWString(File("zeros32.wav")), true, nullptr));
         }},
        {"wav: 1 GiB of zeros, no data chunk", File("zeros1g.wav"),
         [] {
             std::vector<unsigned char> head = BuildWav(Plain8k(0));
             head.resize(36);
             // 1 << 30 is 1073741824 bytes, nearly all of it a hole.
             return WriteSparse(File("zeros1g.wav"), head, uint64_t(1) << 30);
         },
         [] {
             WavParser p;
             return Opened(p.Open(Utf8ToWString(File("zeros1g.wav")), true, nullptr));
         }},
        {"wav: 4 M empty chunks before data, open", File("junk.wav"),
         [] {
             WavLayout layout = Plain8k(1000);
             std::vector<unsigned char> bytes = BuildWav(layout);
             // Inserts 4000000 chunk headers with id "junk" and a little-endian size of 0,
             // 32000000 bytes in all, between the first 36 bytes and the rest of the file.
             std::vector<unsigned char> out(bytes.begin(), bytes.begin() + 36);
             const unsigned char junk[8] = {'j', 'u', 'n', 'k', 0, 0, 0, 0};
             for (size_t i = 0; i < 4000000; ++i)
                 out.insert(out.end(), junk, junk + 8);
             out.insert(out.end(), bytes.begin() + 36, bytes.end());
             std::FILE* f = std::fopen(File("junk.wav").c_str(), "wb");
             // If fopen failed, `f` is null and short-circuiting skips both fwrite and fclose.
             const bool ok = f && std::fwrite(out.data(), 1, out.size(), f) == out.size();
             return f && std::fclose(f) == 0 && ok;
         },
         [] {
             WavParser p;
             return Opened(p.Open(Utf8ToWString(File("junk.wav")), true, nullptr));
         }},
        {"wav: 4 M empty chunks before data, gain", File("junk.wav"), [] { return true; },
         [] {
             WAVGain gain;
             return gain.ApplyGain(Utf8ToWString(File("junk.wav")), -6, false, nullptr).empty()
                        ? std::string("done")
                        : std::string("refused");
         }},
        {"wav: join 1 s 8 kHz with a 2 GHz header", File("rate.wav"),
         [] {
             WavLayout hostile = Plain8k(0);
             // A 2000000000 Hz rate over 2 MiB of silence. The make step also writes the plain 1 s
             // file that both join cases pair it with.
             hostile.m_nRate = 2000000000;
             hostile.m_Data.assign(2 << 20, 0x80);
             return WriteWav(File("plain.wav"), Plain8k(1000)) && WriteWav(File("rate.wav"), hostile);
         },
         [] {
             AudioFile* a = GetSplitApp()->OpenFile(Utf8ToWString(File("plain.wav")), nullptr);
             AudioFile* b = GetSplitApp()->OpenFile(Utf8ToWString(File("rate.wav")), nullptr);
             if (!a || !b)
                 return std::string("source refused at open");
             return std::string(GetSplitApp()->Join({a, b}, Utf8ToWString(File("joined.wav")), nullptr) ? "joined"
                                                                                                        : "refused");
         }},
        {"wav: join 1 s 8 kHz with 65535 channels", File("channels.wav"),
         [] {
             WavLayout hostile = Plain8k(0);
             // 65535 is the largest value the fmt chunk's 16-bit channel count can hold.
             hostile.m_nChannels = 65535;
             hostile.m_Data.assign(2 << 20, 0x80);
             return WriteWav(File("channels.wav"), hostile);
         },
         [] {
             AudioFile* a = GetSplitApp()->OpenFile(Utf8ToWString(File("plain.wav")), nullptr);
             AudioFile* b = GetSplitApp()->OpenFile(Utf8ToWString(File("channels.wav")), nullptr);
             if (!a || !b)
                 return std::string("source refused at open");
             return std::string(GetSplitApp()->Join({a, b}, Utf8ToWString(File("joined.wav")), nullptr) ? "joined"
                                                                                                        : "refused");
         }},
        {"wav: 64-bit PCM shorter than 10 ms", File("pcm64.wav"),
         [] {
             WavLayout layout = Plain8k(0);
             // At 64 bits a mono sample is 8 bytes, so 64 bytes is 8 samples, 1 ms at 8 kHz.
             layout.m_nBits = 64;
             layout.m_Data.assign(64, 0);
             return WriteWav(File("pcm64.wav"), layout);
         },
         [] {
             WavParser p;
             return Opened(p.Open(Utf8ToWString(File("pcm64.wav")), true, nullptr));
         }},
    };
    // An MP3 source that is one long run of a byte is refused at disk speed.
    constexpr size_t kRun = size_t(100) << 20;
    const struct {
        const char* m_sName;
        const char* m_sFile;
        unsigned char m_nValue;
    } runs[] = {
        {"mp3: 100 MiB of 0xFF, open (target 0.3 s CPU)", "ff.mp3", 0xFF},
        {"mp3: 100 MiB of 0x00, open (target 0.3 s CPU)", "zeros.mp3", 0x00},
        {"mp3: 100 MiB of 0xFB, open (target 0.3 s CPU)", "fb.mp3", 0xFB},
    };
    for (const auto& run : runs) {
        const std::string file = File(run.m_sFile);
        const unsigned char value = run.m_nValue;
        // The lambdas copy `file` and `value`, because they run in Measure after this loop
        // iteration's locals are gone.
        cases.push_back({run.m_sName, file, [file, value] { return WriteRun(file, value, kRun); },
                         [file] { return Opened(GetSplitApp()->OpenFile(Utf8ToWString(file), nullptr) != nullptr); }});
    }
    // The same run before 3 s of audio: both searches pass it, and the file opens.
    const std::string behind = File("ff-audio.mp3");
    cases.push_back({"mp3: 100 MiB of 0xFF, then 3 s of audio, open", behind,
                     [behind] {
                         // The whole fixture is read into memory before the run is written. An
                         // empty read fails the make step, so no file is left with the run alone.
                         std::ifstream in(FixtureFile("cbr-128-stereo-notag.mp3"), std::ios::binary);
                         const std::vector<char> audio((std::istreambuf_iterator<char>(in)),
                                                       std::istreambuf_iterator<char>());
                         if (audio.empty() || !WriteRun(behind, 0xFF, kRun))
                             return false;
                         // Append mode puts the audio right after the 100 MiB run.
                         std::FILE* out = std::fopen(behind.c_str(), "ab");
                         const bool ok = out && std::fwrite(audio.data(), 1, audio.size(), out) == audio.size();
                         return out && std::fclose(out) == 0 && ok;
                     },
                     [behind] { return Opened(GetSplitApp()->OpenFile(Utf8ToWString(behind), nullptr) != nullptr); }});
    for (const Case& c : cases)
        Measure(c);
    // Removes every file any case may have made; names that were never made fail silently. rmdir
    // succeeds only when the folder is empty.
    for (const char* name : {"fixed64.m4a", "fixed256.m4a", "boxes.m4a", "boxes-out.m4a", "zeros32.wav", "zeros1g.wav",
                             "junk.wav", "plain.wav", "rate.wav", "channels.wav", "pcm64.wav", "joined.wav", "ff.mp3",
                             "zeros.mp3", "fb.mp3", "ff-audio.mp3"})
        std::remove(File(name).c_str());
    ::rmdir(g_sFolder.c_str());
    // Always 0: results are only printed, never turned into an exit status.
    return 0;
}
