#pragma once

#include <cstdint>
#include <functional>
#include <sys/types.h>

// Copies `count` bytes of the file open on `in`, from `inAt`, into the file
// open on `out` at `outAt`; the descriptors' own offsets are not used. The
// kernel moves the bytes (copy_file_range); where it refuses (across file
// systems, on kernels or file systems without the call, special files:
// EXDEV, ENOSYS, EINVAL, EOPNOTSUPP, EPERM, ETXTBSY), the rest goes through
// a 1 MiB buffer. Between two file systems the first copies go both ways, a
// step each in turns, until six full steps of each are timed; from then on
// the faster one copies between them, the kernel only when clearly faster.
// Copies whose offsets stand at the same place in a page are timed apart.
// At most 1 MiB moves per step, and `progress`, when given, hears the bytes
// done after every step. False on a read or write error or when `in` ends
// before `count` bytes; `out` may then hold part of the copy.
bool CopyFileRange(int in, int64_t inAt, int out, int64_t outAt, int64_t count,
                   const std::function<void(int64_t done)>& progress = {});

// The kernel call CopyFileRange makes, replaceable in tests; returns the one
// it replaces. Forgets which way was faster.
using CopyFileRangeCall = ssize_t (*)(int in, off_t* inAt, int out, off_t* outAt, size_t count, unsigned flags);
CopyFileRangeCall SetCopyFileRangeCall(CopyFileRangeCall call);
