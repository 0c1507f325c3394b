/*
 * Checks the order, arguments and exit code with which EnterAppMainCallbacks drives an
 * application's four callbacks. Each test sets the planned results in a Trace, runs the loop to
 * its end and compares the logged calls. The init callback finds the Trace through g_trace and
 * hands it on as the state pointer, which the later callbacks use.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "sdl3/sdl3.h"

namespace orvel::sdl3 {
namespace {

struct Trace {
  std::vector<std::string> calls;
  int iterations_left = 0;
  AppResult init_result = APP_CONTINUE;
  AppResult final_result = APP_SUCCESS;
  // Starts as APP_CONTINUE, so a check for success or failure passes only once the quit callback
  // has stored its result.
  AppResult quit_result = APP_CONTINUE;
};
Trace* g_trace = nullptr;

AppResult trace_init(void** state, int argc, char** /*argv*/) {
  g_trace->calls.push_back("init " + std::to_string(argc));
  *state = g_trace;
  return g_trace->init_result;
}
AppResult trace_iterate(void* state) {
  auto* t = static_cast<Trace*>(state);
  t->calls.push_back("iterate");
  // Counts down before comparing: 3 continues at 2 and 1 and returns final_result at 0, which
  // makes three iterations.
  return --t->iterations_left > 0 ? APP_CONTINUE : t->final_result;
}
AppResult trace_event(void* state, Event* ev) {
  auto* t = static_cast<Trace*>(state);
  t->calls.push_back("event " + std::to_string(ev->type));
  return APP_CONTINUE;
}
void trace_quit(void* state, AppResult result) {
  auto* t = static_cast<Trace*>(state);
  t->calls.push_back("quit");
  if (t) t->quit_result = result;
}

class MainCallbacks : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so g_trace must be pointed at the new,
  // empty trace every time.
  void SetUp() override { g_trace = &trace; }
  Trace trace;
};

TEST_F(MainCallbacks, RunsInitIterateAndQuitInOrder) {
  trace.iterations_left = 3;
  char arg0[] = "orvel";
  char* argv[] = {arg0};
  const int rc = EnterAppMainCallbacks(1, argv, trace_init, trace_iterate, trace_event, trace_quit);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(trace.calls,
            (std::vector<std::string>{"init 1", "iterate", "iterate", "iterate", "quit"}));
  EXPECT_EQ(trace.quit_result, APP_SUCCESS);
}

TEST_F(MainCallbacks, FailedInitSkipsTheLoopButStillQuits) {
  trace.init_result = APP_FAILURE;
  // iterations_left can stay 0 because iterate is never reached; APP_FAILURE becomes exit code 1.
  const int rc = EnterAppMainCallbacks(0, nullptr, trace_init, trace_iterate, trace_event, trace_quit);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(trace.calls, (std::vector<std::string>{"init 0", "quit"}));
  EXPECT_EQ(trace.quit_result, APP_FAILURE);
}

TEST_F(MainCallbacks, EventsQueuedDuringInitArriveBeforeTheFirstIteration) {
  trace.iterations_left = 1;
  // Captures nothing, so it reaches the trace through g_trace as trace_init does.
  auto init = [](void** state, int, char**) -> AppResult {
    *state = g_trace;
    if (!Init(INIT_VIDEO)) return APP_FAILURE;
    SDL_Event quit;
    SDL_zero(quit);
    quit.type = SDL_QUIT;
    // Pushed into SDL's own queue as SDL_QUIT and expected back as EVENT_QUIT. Since trace_event
    // returns APP_CONTINUE, it is the single iteration that ends the loop.
    SDL_PushEvent(&quit);
    g_trace->calls.push_back("init");
    return APP_CONTINUE;
  };
  const int rc = EnterAppMainCallbacks(0, nullptr, init, trace_iterate, trace_event, trace_quit);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(trace.calls, (std::vector<std::string>{"init", "event " + std::to_string(EVENT_QUIT),
                                                   "iterate", "quit"}));
  EXPECT_EQ(WasInit(INIT_VIDEO), 0u) << "the loop shuts SDL down after quit";
}

TEST_F(MainCallbacks, IterationsArePacedByTheRateHint) {
  ASSERT_TRUE(SetHintWithPriority(HINT_MAIN_CALLBACK_RATE, "120", HINT_OVERRIDE));
  trace.iterations_left = 25;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(EnterAppMainCallbacks(0, nullptr, trace_init, trace_iterate, trace_event, trace_quit), 0);
  // The bound is 24 / 120 = 0.2 s less 2 ms of tolerance. There is no upper bound, so a slow
  // machine can't fail the test.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // 25 iterations at no more than 120 a second need at least 24 intervals.
  EXPECT_GE(seconds, 24.0 / 120.0 - 0.002);
}

}  // namespace
}  // namespace orvel::sdl3
