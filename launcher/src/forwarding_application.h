#pragma once

#include "toolkit/platform.h"

namespace orvel {

// An application that passes the platform's calls on to another one: the dialog runner's, and
// the one that waits for the first document. The main loop looks through them to the driver.
class ForwardingApplication : public PlatformApplication {
 public:
  virtual PlatformApplication& forwarded() = 0;
};

// The application under any forwarding ones.
inline PlatformApplication& innermost_application(PlatformApplication& app) {
  PlatformApplication* at = &app;
  while (auto* forwarding = dynamic_cast<ForwardingApplication*>(at)) at = &forwarding->forwarded();
  return *at;
}

}  // namespace orvel
