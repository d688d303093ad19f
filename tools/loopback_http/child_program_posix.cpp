/*
 * Runs a program through posix_spawn with a pipe each for its standard output and error, and lets
 * the caller read them, stop the program and collect its exit status. The pid in State tracks
 * ownership: above zero it names a child not yet waited for, and -1 means there is none, after a
 * failed start or a finished wait().
 */
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "tools/loopback_http/child_program.h"

extern char** environ;

namespace quorvane::loopback::testing {

struct ChildProgram::State {
  pid_t pid = -1;
  FILE* out = nullptr;
  int errFd = -1;
};

ChildProgram::ChildProgram(const std::string& program, const std::vector<std::string>& args)
    : state_(std::make_unique<State>()) {
  int out[2];
  int err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of `all`, which is therefore complete before the first is
  // taken and outlives the spawn.
  for (auto& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  if (posix_spawn(&state_->pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
    state_->pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to give up its write ends: while one stayed open here, reads would never see
  // the end of the child's output.
  close(out[1]);
  close(err[1]);
  state_->out = fdopen(out[0], "r");
  state_->errFd = err[0];
}

ChildProgram::~ChildProgram() {
  if (state_->pid > 0) {
    kill(state_->pid, SIGKILL);
    // Collecting the killed child keeps it from staying behind as a zombie.
    waitpid(state_->pid, nullptr, 0);
  }
  if (state_->out) fclose(state_->out);
  if (state_->errFd >= 0) close(state_->errFd);
}

bool ChildProgram::started() const {
  return state_->pid > 0;
}

std::string ChildProgram::readLine() {
  char buffer[4096];
  if (!state_->out || !fgets(buffer, sizeof buffer, state_->out)) return {};
  return buffer;
}

std::string ChildProgram::drain() {
  std::string all;
  char buffer[4096];
  while (state_->out && fgets(buffer, sizeof buffer, state_->out)) all += buffer;
  ssize_t n = 0;
  while (state_->errFd >= 0 && (n = read(state_->errFd, buffer, sizeof buffer)) > 0)
    all.append(buffer, static_cast<std::size_t>(n));
  return all;
}

int ChildProgram::terminate() {
  kill(state_->pid, SIGTERM);
  return wait();
}

int ChildProgram::wait() {
  int status = 0;
  waitpid(state_->pid, &status, 0);
  // Once the child is collected the system may give its pid to another process, which the
  // destructor would then kill.
  state_->pid = -1;
  // A child ended by a signal has no exit status and gives -1, so after SIGTERM a real status
  // means the program handled the signal and exited itself.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace quorvane::loopback::testing
