// The dual console: everything the door shows goes to the caller over the line and to the local
// screen; everything it reads comes from either side. Every byte sent and every poll runs the
// supervision (time left, idle time, carrier, sysop keys).
//
// Lines sent end with LF CR on both sides. Texts are CP437 byte strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "toolkit/toolkit.h"

namespace kivo {

// --- Output -----------------------------------------------------------------------------------
bool CarrierPresent(Toolkit& tk);
void SendRemote(Toolkit& tk, std::uint8_t byte);
void SendRemoteText(Toolkit& tk, std::string_view text);
void SendRemoteLine(Toolkit& tk, std::string_view text);
void PutChar(Toolkit& tk, std::uint8_t byte);
void PutText(Toolkit& tk, std::string_view text);
void PutLine(Toolkit& tk, std::string_view text);
void PutBlankLines(Toolkit& tk, int n);
void SetColour(Toolkit& tk, std::uint8_t attribute);
void ClearScreen(Toolkit& tk);
void ClearLine(Toolkit& tk);
void MoveCursor(Toolkit& tk, int column, int row);
void SaveLocalScreen(Toolkit& tk);
void RestoreLocalScreen(Toolkit& tk);
void DrawStatusLine(Toolkit& tk);
void DrainOutput(Toolkit& tk);
bool HangUp(Toolkit& tk);
[[noreturn]] void EndCall(Toolkit& tk);
// The 80 characters DrawStatusLine puts into row 25 (fewer when the parts are shorter).
std::string StatusLineText(Toolkit& tk);
// Waits until the line has sent its output (nothing in a local call).
void SerialWaitSent(Toolkit& tk);

// Local screen only (the toolkit's "write locally"): text in the local window at the cursor.
void LocalWrite(Toolkit& tk, std::string_view text);
void LocalWriteLine(Toolkit& tk, std::string_view text);
// A failure before the call has begun: the message on the local screen, 3 seconds for the
// system operator to read it, then the door ends with code.
[[noreturn]] void FailLocally(Toolkit& tk, std::string_view message, int code);

// --- Input ------------------------------------------------------------------------------------
bool RemoteCharReady(Toolkit& tk);
std::uint8_t ReadRemoteChar(Toolkit& tk);
bool KeyReady(Toolkit& tk);
std::uint8_t GetKey(Toolkit& tk);

// One released time slice: the longest a wait in poll lasts before the door looks again (input
// from either side, and a caller hanging up, end the wait at once).
inline constexpr int kTimeSliceMs = 20;

// --- Supervision ------------------------------------------------------------------------------
void CheckConnection(Toolkit& tk);
void CheckTime(Toolkit& tk);
void PauseSeconds(Toolkit& tk, int seconds);
// Waits ms milliseconds on the clock, giving the processor back meanwhile.
void PauseMilliseconds(Toolkit& tk, int ms);
void ReleaseTimeSlice(Toolkit& tk);
void DetectMultitasker(Toolkit& tk);

// Sysop keys: true when an ordinary local key is waiting (left for GetKey); extended keys are
// taken and carried out.
bool CheckLocalKeys(Toolkit& tk);

}  // namespace kivo
