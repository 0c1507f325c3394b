#pragma once

// What the restore of an undo or redo step managed: the record restores tell it, the step
// reads it and tells the history.

namespace orvel {

struct RestoreOutcome {
  bool nothing_restored = false;  // none of the record could be put back: the document is as it was
  bool partly_restored = false;   // only part of it: the state reached is one not seen before
  bool unwritten = false;         // the counter-record is not whole: it cannot lead back to a known state
};

// The outcome of the restore running on this thread; each step clears it before its restore.
inline RestoreOutcome& restore_outcome() {
  thread_local RestoreOutcome outcome;
  return outcome;
}

}  // namespace orvel
