// The call record (everything known about the caller and the line, filled from the drop files)
// and the door settings (the switches by which the door steers the toolkit).
//
// Texts are CP437 byte strings; the comment gives each field's maximum length, to which the
// drop-file readers cut what they read.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kivo {

enum class GraphicsMode : std::uint8_t { Ascii = 1, Ansi = 2, Rip = 3 };

enum class DropFileKind : std::uint8_t {
  None = 0,
  DorInfo = 1,
  DoorSys = 2,
  ExitInfo = 3,
  Door32 = 4,  // DOOR32.SYS: never written back
};

// Exit codes the toolkit sets.
namespace exitcode {
inline constexpr int kCarrierLost = 1001;
inline constexpr int kNoSerialDriver = 1002;
inline constexpr int kSerialDriverTooOld = 1003;
inline constexpr int kNoDropFileNamed = 1004;
inline constexpr int kDropFileMissing = 1005;
inline constexpr int kUnknownDropFile = 1006;
inline constexpr int kDamagedDropFile = 1007;  // a DOOR32.SYS that cannot be read
inline constexpr int kExitInfoWriteFailed = 1008;
inline constexpr int kTimeUp = 1009;
inline constexpr int kSysopHungUp = 1010;
}  // namespace exitcode

struct CallRecord {
  std::int16_t port = -1;          // 0-based serial port, -1 in a local call
  std::uint32_t baud = 0;          // connect rate; 0 = local call; rates above 16 bits kept
  std::string bbsName;             // <= 80
  std::string sysop;               // <= 80
  std::uint16_t portRate = 0;      // locked DTE rate
  std::string doorSysFlags = "NNNN";  // DOOR.SYS lines 6-9, 4 letters
  char errorCorrecting = 'N';      // DOOR.SYS line 38
  char recordLocking = 'N';        // DOOR.SYS line 40
  char ansiInAsciiMode = 'N';      // DOOR.SYS line 39
  std::string mainDir;             // <= 80, DOOR.SYS line 33
  std::string genDir;              // <= 80, DOOR.SYS line 34
  std::string eventTime;           // <= 10
  std::uint8_t defaultColour = 0;  // DOOR.SYS line 41
  std::string userName = "Unknown";  // <= 80
  std::string firstName;           // <= 80
  std::string lastName;            // <= 80
  std::string alias;               // <= 80
  std::string city;                // <= 80
  std::string comment;             // <= 80
  std::string dataPhone;           // <= 20
  std::string voicePhone;          // <= 20
  std::string password;            // <= 20, DOOR.SYS only
  std::uint32_t uploads = 0;
  std::uint32_t downloads = 0;
  std::uint32_t kUploaded = 0;
  std::uint32_t kDownloaded = 0;
  std::uint32_t filesToday = 0;
  std::uint32_t maxFilesDaily = 0;
  std::uint32_t kToday = 0;
  std::uint32_t kDailyLimit = 0;
  std::int32_t userRecord = 0;     // record in the board's user file
  GraphicsMode graphics = GraphicsMode::Ansi;
  std::uint8_t node = 0;
  std::uint8_t dataBits = 8;
  std::uint8_t screenLength = 24;
  std::uint8_t userFlags[4] = {0, 0, 0, 0};
  char boardProtocol = ' ';
  char expertMode = 'N';
  std::uint16_t messagesPosted = 0;
  std::uint16_t callCount = 0;
  std::uint16_t security = 0;
  std::uint16_t timeLimit = 0;     // EXITINFO only
  std::uint16_t timeCredits = 0;   // DOOR.SYS line 42
  std::uint16_t minutesLeft = 15;
  std::string loginTime;           // <= 10
  std::string loginDate;           // <= 10
  std::string lastDate;            // <= 10
  std::string lastTime;            // <= 10
  std::string newFilesDate;        // <= 10
  std::string expiryDate;          // <= 10
  std::string birthDate;           // <= 10
  std::string conferences;         // <= 80, DOOR.SYS line 23
  std::string conferenceExited;    // <= 80, DOOR.SYS line 24
  std::uint16_t doorsOpened = 0;   // DOOR.SYS line 51
  bool netmailEntered = false;
  bool echomailEntered = false;
  DropFileKind dropFileKind = DropFileKind::None;
  std::string dropFilePath;        // <= 100, upper-cased
  // The caller's socket as DOOR32.SYS names it; -1: none (standard input and output, or what
  // KIVO_LINE says).
  int lineHandle = -1;
};

struct DoorSettings {
  std::string doorName;            // <= 35; the status line is drawn only while not empty
  std::string statusText;          // <= 12; the first 11 are shown
  std::uint8_t inputBackground = 1;
  std::uint8_t keyWaitSpinLimit = 30;
  // The end procedure in force: TerminateDoor hands it the exit code. It runs once and ends the
  // process (in a test: returns to the test's runner).
  std::function<void(int)> exitHook;
  bool dropFileRead = false;
  bool requestRip = false;
  bool shellKeyAllowed = true;
  bool statusDuringExternal = false;
  bool chatAllowed = true;
  bool idleCheck = true;
  bool ignoreCarrierLoss = false;
  std::uint16_t swapMethods = 0x257;
  std::int16_t exitCode = 0;
  std::uint8_t idleMinutes = 0;
  std::uint16_t lastMinute = 0;
  std::string hostCode;            // <= 2
  std::string statusPrefix;        // <= 60
  // 0 = no multitasking host (ReleaseTimeSlice does nothing); otherwise the host type.
  std::uint8_t multitasker = 0;
};

}  // namespace kivo
