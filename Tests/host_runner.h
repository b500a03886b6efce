// Runs the built `quorlane` host for end-to-end tests.
#ifndef QUORLANE_TESTS_HOST_RUNNER_H
#define QUORLANE_TESTS_HOST_RUNNER_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace quorlane::testing {

struct HostResult {
  int status = -1;  // exit status, or -1 when the host did not exit normally
  std::string out;
  std::string err;
};

// Runs the host with these arguments (no shell), feeding `input` on standard
// input. `environment` entries ("TZ=Europe/Berlin") are added to the
// process's own and take the place of any of the same name.
inline HostResult runHost(const std::vector<std::string>& arguments, const std::string& input = "",
                          const std::vector<std::string>& environment = {}) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);

  std::vector<std::string> args = {QUORLANE_HOST};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The given entries go first: the first of two entries with one name is
  // the one that getenv finds, so they override the process's own.
  std::vector<std::string> env(environment.begin(), environment.end());
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid;
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  HostResult result;
  if (spawned != 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    return result;
  }
  // Write the input from a child of our own so that a large input and a
  // large output cannot block each other.
  pid_t writer = fork();
  if (writer == 0) {
    close(out[0]);
    close(err[0]);
    std::size_t done = 0;
    while (done < input.size()) {
      ssize_t n = write(in[1], input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(in[1]);
  auto drain = [](int fd, std::string& into) {
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
      if (n > 0) into.append(buffer, static_cast<std::size_t>(n));
    close(fd);
  };
  drain(out[0], result.out);
  drain(err[0], result.err);
  int status = 0;
  waitpid(pid, &status, 0);
  if (writer > 0) waitpid(writer, nullptr, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The one line that a successful call prints, without its line break.
inline std::string hostLine(const std::vector<std::string>& arguments) {
  HostResult r = runHost(arguments);
  if (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r.out;
}

// Runs a shell command line (which redirects as it likes, "2>&1" say) and
// gives its standard output and exit status.
inline HostResult runShellCommand(const std::string& command) {
  HostResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Runs the host through the shell with `limit` given to ulimit ("-v 524288",
// "-s 20", or empty for none), standard input read from the file `input`.
// Output goes through files beside `input`, so a result larger than the
// limit needs no room in this process while the host runs.
inline HostResult runHostUnderLimit(const std::string& limit, const std::vector<std::string>& arguments,
                                    const std::filesystem::path& input) {
  const std::filesystem::path out = input.string() + ".out", err = input.string() + ".err";
  std::string script = limit.empty() ? "exec \"$0\" \"$@\"" : "ulimit " + limit + " && exec \"$0\" \"$@\"";
  std::vector<std::string> args = {"/bin/sh", "-c", script, QUORLANE_HOST};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  int spawned = posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  HostResult result;
  if (spawned != 0) return result;
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  auto fileText = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  result.out = fileText(out);
  result.err = fileText(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return result;
}

}  // namespace quorlane::testing

#endif  // QUORLANE_TESTS_HOST_RUNNER_H
