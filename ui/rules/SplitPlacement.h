#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// Where the automatic split modes put their cut lines, in ms, from the
// split field's value and the open file's duration (ms) and size (bytes,
// tags included). A value that gives no usable step places no line.
namespace SplitPlacement {

// Every hh:mm:ss: the text needs ':' at index 2 and 5 and at least 8
// characters; minutes and seconds above 59 simply add up. Lines at every
// multiple of the step up to and including the end.
std::vector<int> ByTime(const QString& text, unsigned int durationMs);

// Every so many MiB of the file's average byte rate; lines before the end.
std::vector<int> BySize(double megabytes, unsigned int durationMs, int64_t sizeBytes);

// Into `parts` equal parts of whole ms: at most parts - 1 lines, the last
// part taking the remainder.
std::vector<int> ByCount(int parts, unsigned int durationMs);

} // namespace SplitPlacement
