#pragma once

#include "engine/IProgress.h"
#include "engine/MessageBox.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

// A private temporary folder for one test: TMPDIR points at it while the
// object lives; the folder and everything in it are removed afterwards.
class ScopedTempDir {
public:
    ScopedTempDir();
    ~ScopedTempDir();
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;

    const std::string& Path() const { return m_sPath; }
    std::wstring WPath() const;
    // Path() + "/" + name.
    std::string File(const std::string& name) const;
    std::wstring WFile(const std::string& name) const;

private:
    std::string m_sPath;
    std::string m_sOldTmpDir;
    bool m_bHadTmpDir = false;
};

// Records every message box text while it lives.
class MessageRecorder {
public:
    MessageRecorder();
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    const std::vector<std::wstring>& Messages() const { return m_Messages; }

private:
    std::vector<std::wstring> m_Messages;
    MessageBoxHandler m_Previous;
};

// A progress sink that starts at a given value and records every value set.
class RecordingProgress : public IProgress {
public:
    explicit RecordingProgress(int value = 0) : m_nValue(value) {}
    int GetProgress() override { return m_nValue; }
    void SetProgress(int value, bool) override
    {
        m_nValue = value;
        m_Values.push_back(value);
    }
    int m_nValue;
    std::vector<int> m_Values;
};

// Absolute path of a committed fixture under tests/fixtures.
std::string FixturePath(const std::string& name);
std::wstring WFixturePath(const std::string& name);

// Whole file as bytes; empty when it cannot be read.
std::vector<unsigned char> ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::vector<unsigned char>& bytes);

// True when the shell finds the command (an optional oracle such as sox).
bool HaveTool(const char* tool);
// Runs a shell command and returns what it printed on standard output;
// *status (when given) gets its exit status.
std::string RunCommand(const std::string& command, int* status = nullptr);

// Polls until the condition holds; the deadline only ends a test that would
// otherwise hang, it is never what the test measures.
template <typename F>
bool Eventually(F condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
