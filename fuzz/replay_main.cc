// Replays fuzzer inputs without libFuzzer, so that ordinary builds run the
// seeds as a test. Arguments are files or folders of files. A `.golden` wire
// file gives one input per `input`/`expect` block (its hex bytes, `??` read
// as 0); any other file is one input as it is.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

// Each argument goes through replay, which walks folders recursively and hands files to
// replayFile; that turns a file into byte vectors and calls this entry point once per vector.
// Counts of inputs travel back up to main, while a negative count stops the run. The path in
// gCurrent is shared with the signal handler, so it has to be set before the entry point runs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// The file being replayed, named when an input brings the program down.
std::string gCurrent;

void nameCurrentInput(int signal) {
  const char prefix[] = "replay: this input brought the program down: ";
  (void)!write(STDERR_FILENO, prefix, sizeof(prefix) - 1);
  (void)!write(STDERR_FILENO, gCurrent.data(), gCurrent.size());
  (void)!write(STDERR_FILENO, "\n", 1);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void appendHex(const std::string& words, std::vector<uint8_t>* bytes) {
  // Without a '#', find gives npos and substr keeps the whole text.
  std::istringstream in(words.substr(0, words.find('#')));
  std::string word;
  while (in >> word) {
    for (size_t i = 0; i + 1 < word.size(); i += 2) {
      const std::string pair = word.substr(i, 2);
      bytes->push_back(
          pair == "??" ? 0 : static_cast<uint8_t>(std::strtoul(pair.c_str(), nullptr, 16)));
    }
  }
}

std::vector<std::vector<uint8_t>> goldenInputs(const std::string& path) {
  std::vector<std::vector<uint8_t>> inputs;
  std::ifstream in(path);
  std::string line;
  bool inBlock = false;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string directive;
    words >> directive;
    const bool bytesLine = directive == "input" || directive == "expect";
    // Adjacent directive lines share one input: input, expect, blank, input gives two vectors, the
    // first joining the bytes of two lines.
    if (bytesLine && !inBlock) inputs.emplace_back();
    if (bytesLine) appendHex(line.substr(line.find(directive) + directive.size()), &inputs.back());
    inBlock = bytesLine;
  }
  return inputs;
}

int replayFile(const std::string& path) {
  std::vector<std::vector<uint8_t>> inputs;
  if (endsWith(path, ".golden")) {
    inputs = goldenInputs(path);
  } else if (endsWith(path, ".md")) {
    // Zero adds nothing to the total and, unlike -1, lets the walk go on.
    return 0;
  } else {
    std::ifstream in(path, std::ios::binary);
    // An empty file still counts as one input, of size 0.
    inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  gCurrent = path;
  for (const auto& input : inputs) LLVMFuzzerTestOneInput(input.data(), input.size());
  return static_cast<int>(inputs.size());
}

int replay(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return -1;
  }
  if (!S_ISDIR(info.st_mode)) return replayFile(path);
  int count = 0;
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const int replayed = replay(path + "/" + name);
      if (replayed < 0) return replayed;
      count += replayed;
    }
    closedir(dir);
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  for (int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) ::signal(signal, nameCurrentInput);
  int total = 0;
  for (int i = 1; i < argc; ++i) {
    const int replayed = replay(argv[i]);
    if (replayed < 0) return 1;
    total += replayed;
  }
  std::printf("replayed %d inputs\n", total);
  // A run that found no inputs fails, so an empty seed folder cannot pass as a test.
  return total > 0 ? 0 : 1;
}
