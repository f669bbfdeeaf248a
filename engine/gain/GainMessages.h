/*
 * Shared wide-string answers of the gains, where empty means success. The AAC gain returns
 * kInvalidParameters and kNoSource from here, and the MP3 gain also returns kNoGain,
 * kNoDestination, kNoReplace and kWriteError.
 */
#pragma once

// The messages the gains answer with (empty means success).
namespace GainMessages {

inline constexpr const wchar_t* kInvalidParameters = L"Invalid gain parameters.";
inline constexpr const wchar_t* kInvalidGainValue = L"Invalid gain value.";
inline constexpr const wchar_t* kNoSource = L"Unable to open source file.";
inline constexpr const wchar_t* kNoDestination = L"Unable to open destination file.";
inline constexpr const wchar_t* kNoGain = L"Unable to apply gain.";
inline constexpr const wchar_t* kNoReplace = L"Unable to replace file.";
// The MP3 gain returns this when a block write or the final close of the patched file fails.
inline constexpr const wchar_t* kWriteError =
    L"Error writing data to the file. Perhaps not enough free space or you do not have sufficient permissions.";

} // namespace GainMessages
