// The frame's one way off the GTK thread: a runtime owning a fixed number of
// workers. Every job the frame or a command hands off runs here; nothing else
// in the frame starts a thread.
//
// What may block, and where:
//  - spawn(): command tasks (installs, repairs and update checks wait on the
//    network and the disk, for minutes) and the file-system facility's
//    operations (the disk, or whatever a picked folder holds). These may block
//    their worker for as long as they take; at most task_workers run at once and
//    the rest wait their turn in order.
//  - spawn_quick(): the bridge's large parses and large frees, and the event
//    channel's lane (payloads serialised, listeners' scripts made). CPU only,
//    never a wait on anything outside the process. They have workers of their
//    own because the bridge takes no further call while a parse is out, and
//    no event arrives while the lane waits: behind a download, every later
//    call of the page, and the download's own progress, would wait too.
// Nothing on the GTK thread waits for a job; answers hop back through
// post_to_main (a Responder does that).
//
// Left outside on purpose, each owned by the one operation it serves and ended
// with it (they are below the frame, which they know nothing of): the repair
// scan's workers (two per core, hashing while the others wait for the disk),
// the digest's read-ahead thread (the disk's wait off the hashing core), the download's writer thread (keeps the disk
// busy while the next chunk arrives) and the waiter thread per started child
// (reaps it, so no zombie is left whatever the launcher does meanwhile).
#pragma once

#include <functional>

#include <glib.h>

namespace duskmere::frame {

class Runtime {
 public:
  static constexpr int task_workers = 8;
  static constexpr int quick_workers = 2;

  Runtime();
  // Runs what is queued, then waits for every job to end.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // A job that may block; never cancelled or waited for by the caller.
  void spawn(std::function<void()> task);
  // A job that only computes (parse, free); must not block.
  void spawn_quick(std::function<void()> job);

 private:
  GThreadPool* tasks_;
  GThreadPool* quick_;
};

}  // namespace duskmere::frame
