// Where the call is, for the log: the door names what it is doing ("at the main menu", "while
// sending the packet"), and a lost carrier is logged with it. A scope names it for its
// lifetime and gives the enclosing name back at its end.
#pragma once

#include <string>
#include <utility>

#include "toolkit/toolkit.h"

namespace kivo {

class CallActivity {
 public:
  CallActivity(Toolkit& tk, std::string activity)
      : tk_(tk), outer_(std::exchange(tk.activity, std::move(activity))) {}
  ~CallActivity() { tk_.activity = std::move(outer_); }
  CallActivity(const CallActivity&) = delete;
  CallActivity& operator=(const CallActivity&) = delete;

 private:
  Toolkit& tk_;
  std::string outer_;
};

}  // namespace kivo
