/*
 * Keeps a helper process that forks children on behalf of the suite. start() joins the two by a
 * socket pair; spawn() and wait() then each send one request and block for one answer, while
 * serve() in the helper handles requests one by one. The children belong to the helper, so waiting
 * for them has to happen there too. gMutex guards the instance and keeps each request together
 * with its answer.
 */
#include "zygote.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace mesk_e2e {

namespace {

// Requests and answers are one datagram each: words separated by NUL bytes.
constexpr size_t kMaxMessage = 64 * 1024;

std::mutex gMutex;
Zygote* gZygote = nullptr;

// Each word ends in a NUL, so an empty word survives the trip, but a word holding a NUL would
// arrive as two. MSG_NOSIGNAL turns a closed peer into a false result instead of a fatal SIGPIPE.
bool sendWords(int socket, const std::vector<std::string>& words) {
  std::string message;
  for (const std::string& word : words) message.append(word).push_back('\0');
  ssize_t sent;
  do {
    sent = ::send(socket, message.data(), message.size(), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(message.size());
}

bool receiveWords(int socket, std::vector<std::string>* words) {
  std::string buffer(kMaxMessage, '\0');
  ssize_t received;
  do {
    received = ::recv(socket, &buffer[0], buffer.size(), 0);
  } while (received < 0 && errno == EINTR);
  // Zero means that the other end has closed; in serve() this ends the loop.
  if (received <= 0) return false;
  words->clear();
  size_t start = 0;
  for (ssize_t i = 0; i < received; ++i) {
    if (buffer[i] != '\0') continue;
    words->push_back(buffer.substr(start, i - start));
    start = i + 1;
  }
  return true;
}

// Dies with the process that asked for it, so that no child outlives a crashed suite.
void dieWithParent(pid_t parent) {
  // Armed before the check: a parent that died earlier sends no signal, but then getppid() no
  // longer matches. Linux ties the signal to the thread that forked, so start() needs a thread
  // that lasts as long as the suite.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(1);
}

[[noreturn]] void runChild(int socket, pid_t zygote, const ChildMain& childMain,
                           const std::string& role, const std::vector<std::string>& args) {
  ::close(socket);
  dieWithParent(zygote);
  int code = childMain(role, args);
  // No destructors, no flushing of references: the child ends as a crashed process would.
  std::fflush(nullptr);
  _exit(code);
}

std::string spawnChild(int socket, const ChildMain& childMain,
                       const std::vector<std::string>& words) {
  // Taken before the fork, as the child compares it with its parent's pid. A failed fork gives -1,
  // which reaches the caller of spawn() unchanged.
  pid_t zygote = getpid();
  pid_t child = fork();
  if (child == 0) {
    runChild(socket, zygote, childMain, words[1], {words.begin() + 2, words.end()});
  }
  return std::to_string(child);
}

std::string waitChild(const std::string& pidText) {
  pid_t child = static_cast<pid_t>(std::atoi(pidText.c_str()));
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  // The raw status, not the exit code: a child that exits with 3 gives 768, one killed by SIGKILL
  // gives 9.
  return std::to_string(waited == child ? status : -1);
}

[[noreturn]] void serve(int socket, const ChildMain& childMain) {
  std::vector<std::string> words;
  while (receiveWords(socket, &words)) {
    // An unknown request is answered too, or the sender would keep waiting.
    std::string answer = "-1";
    if (words.size() >= 2 && words[0] == "spawn") answer = spawnChild(socket, childMain, words);
    if (words.size() == 2 && words[0] == "wait") answer = waitChild(words[1]);
    if (!sendWords(socket, {answer})) break;
  }
  _exit(0);
}

}  // namespace

bool Zygote::start(ChildMain childMain, std::string* error) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gZygote != nullptr) return true;
  int sockets[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0) {
    *error = std::string("socketpair: ") + std::strerror(errno);
    return false;
  }
  pid_t parent = getpid();
  pid_t zygote = fork();
  if (zygote < 0) {
    *error = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  if (zygote == 0) {
    ::close(sockets[0]);
    dieWithParent(parent);
    serve(sockets[1], childMain);
  }
  ::close(sockets[1]);
  gZygote = new Zygote(sockets[0]);
  return true;
}

Zygote* Zygote::get() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gZygote;
}

bool Zygote::request(const std::vector<std::string>& words, std::string* answer) {
  // Held until the answer comes, so a wait() for a running child also holds up spawn() and get()
  // on other threads.
  std::lock_guard<std::mutex> lock(gMutex);
  std::vector<std::string> reply;
  if (!sendWords(mSocket, words) || !receiveWords(mSocket, &reply) || reply.size() != 1) {
    return false;
  }
  *answer = reply[0];
  return true;
}

pid_t Zygote::spawn(const std::string& role, const std::vector<std::string>& args) {
  std::vector<std::string> words = {"spawn", role};
  words.insert(words.end(), args.begin(), args.end());
  std::string answer;
  if (!request(words, &answer)) return -1;
  return static_cast<pid_t>(std::atoi(answer.c_str()));
}

int Zygote::wait(pid_t child) {
  std::string answer;
  if (!request({"wait", std::to_string(child)}, &answer)) return -1;
  return std::atoi(answer.c_str());
}

}  // namespace mesk_e2e
