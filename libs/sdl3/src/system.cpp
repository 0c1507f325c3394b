#include <SDL.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "sdl3/sdl3.h"

namespace orvel::sdl3 {

bool OpenURL(const char* url) {
  if (!url || !*url) {
    SDL_SetError("Empty URL");
    return false;
  }
  if (url[0] == '-') {
    SDL_SetError("URL must not start with '-'");
    return false;
  }
  // The opener runs in a grandchild so that a long-lived browser process is never waited
  // for; the URL is one argument of an argument vector, never shell text.
  const pid_t child = fork();
  if (child < 0) {
    SDL_SetError("fork failed");
    return false;
  }
  if (child == 0) {
    const pid_t grandchild = fork();
    if (grandchild == 0) {
      // We ignore these to see failed writes as errors; the opener expects their defaults.
      signal(SIGPIPE, SIG_DFL);
      signal(SIGXFSZ, SIG_DFL);
      char opener[] = "xdg-open";
      char* const argv[] = {opener, const_cast<char*>(url), nullptr};
      execvp(opener, argv);
      _exit(127);
    }
    _exit(grandchild < 0 ? 1 : 0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      SDL_SetError("waitpid failed");
      return false;
    }
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    SDL_SetError("Could not start the URL opener");
    return false;
  }
  return true;
}

std::vector<Locale> GetPreferredLocales() {
  std::vector<Locale> result;
  SDL_Locale* locales = SDL_GetPreferredLocales();
  if (!locales) return result;
  for (const SDL_Locale* l = locales; l->language; ++l) {
    result.push_back(Locale{l->language, l->country ? l->country : ""});
  }
  SDL_free(locales);
  return result;
}

}  // namespace orvel::sdl3
