// Sablier: the nested wait cursor. Every "on" must be matched by an "off" before the normal
// cursor comes back; an unmatched "off" is ignored.
#pragma once

namespace app {

void Sablier(bool on);

// The number of "on" requests not yet matched.
int sablier_depth();

// Switches the wait cursor on for the scope's lifetime, on every path.
class SablierScope {
 public:
  SablierScope() { Sablier(true); }
  ~SablierScope() { Sablier(false); }
  SablierScope(const SablierScope&) = delete;
  SablierScope& operator=(const SablierScope&) = delete;
};

}  // namespace app
