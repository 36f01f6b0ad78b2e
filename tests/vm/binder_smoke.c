// Proves that /dev/binder works in the test VM: a context manager echoes two-way transactions
// from a second process, using nothing but the kernel driver's own interface.
#include <errno.h>
#include <fcntl.h>
#include <linux/android/binder.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// kMapSize comes to 1,040,384 bytes, 1 MiB less two 4096-byte pages, far more than one 64-byte
// payload needs. kRoundTrips counts only the echo calls; the stop call comes on top, which is why
// main expects 201.
enum {
  kMapSize = 1024 * 1024 - 2 * 4096,
  kPayloadSize = 64,
  kRoundTrips = 200,
  kCodeEcho = 1,
  kCodeStop = 2,
  kWatchdogSeconds = 30,
};

struct binder {
  int fd;
  void* map;
};

// Reports errno, so it must run directly after the failing call, before anything else can change
// it; fail is for checks where errno means nothing.
static void die(const char* who, const char* what) {
  fprintf(stderr, "binder_smoke[%s]: %s (errno %d: %s)\n", who, what, errno, strerror(errno));
  exit(1);
}

static void fail(const char* who, const char* what) {
  fprintf(stderr, "binder_smoke[%s]: %s\n", who, what);
  exit(1);
}

static struct binder binder_open(const char* who) {
  struct binder b;
  b.fd = open("/dev/binder", O_RDWR | O_CLOEXEC);
  if (b.fd < 0) die(who, "open /dev/binder");
  struct binder_version version = {0};
  if (ioctl(b.fd, BINDER_VERSION, &version) < 0) die(who, "BINDER_VERSION");
  if (version.protocol_version != BINDER_CURRENT_PROTOCOL_VERSION) {
    fail(who, "unexpected binder protocol version");
  }
  // Read-only is enough because the driver fills the mapping itself. The data.ptr.buffer of an
  // incoming transaction or reply points into it, which is why it is handed back with
  // BC_FREE_BUFFER.
  b.map = mmap(NULL, kMapSize, PROT_READ, MAP_PRIVATE, b.fd, 0);
  if (b.map == MAP_FAILED) die(who, "mmap");
  uint32_t max_threads = 0;
  if (ioctl(b.fd, BINDER_SET_MAX_THREADS, &max_threads) < 0) die(who, "BINDER_SET_MAX_THREADS");
  return b;
}

// A command stream being assembled for one BINDER_WRITE_READ.
struct out_buf {
  uint8_t data[256];
  size_t size;
};

// Appends without padding, since the driver reads commands and their arguments back to back. On a
// 64-bit build a reply with its buffer release takes 4 + 64 + 4 + 8 = 80 of the 256 bytes.
static void put(struct out_buf* out, const void* bytes, size_t n) {
  if (out->size + n > sizeof(out->data)) fail("out", "command buffer overflow");
  memcpy(out->data + out->size, bytes, n);
  out->size += n;
}

static void put_cmd(struct out_buf* out, uint32_t cmd) { put(out, &cmd, sizeof(cmd)); }

static void put_free_buffer(struct out_buf* out, binder_uintptr_t buffer) {
  put_cmd(out, BC_FREE_BUFFER);
  put(out, &buffer, sizeof(buffer));
}

// Writes the pending commands, then reads whatever the driver has into `in`.
static size_t write_read(const char* who, int fd, struct out_buf* out, void* in, size_t in_size) {
  struct binder_write_read bwr = {0};
  bwr.write_buffer = (binder_uintptr_t)(uintptr_t)out->data;
  bwr.write_size = out->size;
  bwr.read_buffer = (binder_uintptr_t)(uintptr_t)in;
  bwr.read_size = in_size;
  // A signal can interrupt the ioctl after some commands were taken; bwr keeps the consumed
  // counts, so the retry goes on from there and sends nothing twice.
  while (ioctl(fd, BINDER_WRITE_READ, &bwr) < 0) {
    if (errno != EINTR) die(who, "BINDER_WRITE_READ");
  }
  if (bwr.write_consumed != out->size) fail(who, "driver did not consume all commands");
  // Emptying the buffer lets the caller queue its next commands at once. An in_size of 0 makes the
  // whole call write-only, so it does not wait for incoming work.
  out->size = 0;
  return bwr.read_consumed;
}

// Each round has its own pattern: byte 0 is 1 in round 0 and 14 in round 1, and it does not repeat
// within rounds 0 to 200, so a stale reply fails the comparison.
static void fill_payload(uint8_t* payload, int round) {
  for (int i = 0; i < kPayloadSize; ++i) payload[i] = (uint8_t)(i * 7 + round * 13 + 1);
}

// Blocks until the driver has work for the manager; a client that exits while the manager waits
// has failed, and waiting on would only hang the run.
static void wait_for_work(const char* who, int fd, pid_t client) {
  for (;;) {
    struct pollfd p = {.fd = fd, .events = POLLIN, .revents = 0};
    // The 100 ms limit is what lets the loop look at the client again; without it a dead client
    // would go unnoticed.
    int ready = poll(&p, 1, 100);
    if (ready > 0) return;
    if (ready < 0 && errno != EINTR) die(who, "poll");
    int status = 0;
    pid_t exited = waitpid(client, &status, WNOHANG);
    if (exited < 0) die(who, "waitpid");
    if (exited == client) fail(who, "the client exited before its last call");
  }
}

// Answers every transaction with a reply that carries the request's own bytes.
static int serve(struct binder b, pid_t client) {
  const char* who = "manager";
  struct out_buf out = {.size = 0};
  uint8_t in[512];
  int served = 0;
  int stop = 0;
  put_cmd(&out, BC_ENTER_LOOPER);
  while (!stop) {
    // The previous reply must leave before the poll: the client makes no new call until it has it,
    // so both sides would wait on each other. The first pass sends BC_ENTER_LOOPER instead.
    write_read(who, b.fd, &out, in, 0);
    wait_for_work(who, b.fd, client);
    size_t n = write_read(who, b.fd, &out, in, sizeof(in));
    for (size_t pos = 0; pos < n;) {
      uint32_t cmd;
      memcpy(&cmd, in + pos, sizeof(cmd));
      pos += sizeof(cmd);
      // The size of the argument is encoded in the return code, which lets the loop step over
      // entries it ignores.
      size_t size = _IOC_SIZE(cmd);
      if (pos + size > n) fail(who, "truncated driver return");
      if (cmd == BR_TRANSACTION) {
        struct binder_transaction_data txn;
        memcpy(&txn, in + pos, sizeof(txn));
        if (txn.sender_pid != client) fail(who, "transaction from an unexpected process");
        if (txn.flags & TF_ONE_WAY) fail(who, "unexpected one-way transaction");
        if (txn.data_size != kPayloadSize || txn.offsets_size != 0) {
          fail(who, "unexpected request size");
        }
        struct binder_transaction_data reply = {0};
        reply.code = txn.code;
        reply.data_size = txn.data_size;
        reply.data.ptr.buffer = txn.data.ptr.buffer;
        // The reply copies the request's bytes, so the buffer may be freed only after it.
        put_cmd(&out, BC_REPLY);
        put(&out, &reply, sizeof(reply));
        put_free_buffer(&out, txn.data.ptr.buffer);
        ++served;
        // Only flags the end: the reply to the stop call is still queued and goes out after the
        // loop.
        if (txn.code == kCodeStop) stop = 1;
      } else if (cmd != BR_NOOP && cmd != BR_TRANSACTION_COMPLETE && cmd != BR_SPAWN_LOOPER) {
        fprintf(stderr, "binder_smoke[%s]: unexpected return 0x%x\n", who, cmd);
        exit(1);
      }
      pos += size;
    }
  }
  // Sends the last reply and its buffer release.
  write_read(who, b.fd, &out, in, 0);
  return served;
}

static double now_us(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

// One two-way call to handle 0; checks the reply echoes the payload and releases its buffer.
static void call(struct binder b, uint32_t code, int round) {
  const char* who = "client";
  uint8_t payload[kPayloadSize];
  fill_payload(payload, round);

  struct binder_transaction_data txn = {0};
  txn.target.handle = 0;
  txn.code = code;
  txn.flags = TF_ACCEPT_FDS;
  txn.data_size = sizeof(payload);
  txn.data.ptr.buffer = (binder_uintptr_t)(uintptr_t)payload;

  struct out_buf out = {.size = 0};
  put_cmd(&out, BC_TRANSACTION);
  put(&out, &txn, sizeof(txn));

  uint8_t in[512];
  // Kept outside the read loop because the completion and the reply may arrive in separate reads.
  int completed = 0;
  for (;;) {
    // The first pass sends the transaction; later passes have nothing left to write and just block
    // for more returns.
    size_t n = write_read(who, b.fd, &out, in, sizeof(in));
    for (size_t pos = 0; pos < n;) {
      uint32_t cmd;
      memcpy(&cmd, in + pos, sizeof(cmd));
      pos += sizeof(cmd);
      size_t size = _IOC_SIZE(cmd);
      if (pos + size > n) fail(who, "truncated driver return");
      if (cmd == BR_TRANSACTION_COMPLETE) {
        completed = 1;
      } else if (cmd == BR_REPLY) {
        struct binder_transaction_data reply;
        memcpy(&reply, in + pos, sizeof(reply));
        if (!completed) fail(who, "BR_REPLY before BR_TRANSACTION_COMPLETE");
        if (reply.flags & TF_STATUS_CODE) fail(who, "reply carries only a status code");
        if (reply.data_size != sizeof(payload)) fail(who, "reply has the wrong size");
        const void* data = (const void*)(uintptr_t)reply.data.ptr.buffer;
        if (memcmp(data, payload, sizeof(payload)) != 0) fail(who, "reply does not echo the data");
        put_free_buffer(&out, reply.data.ptr.buffer);
        // The command buffer is local, so the release has to be sent before returning or it would
        // be lost and the driver's buffer would stay allocated.
        write_read(who, b.fd, &out, in, 0);
        return;
      } else if (cmd == BR_DEAD_REPLY) {
        fail(who, "BR_DEAD_REPLY");
      } else if (cmd == BR_FAILED_REPLY) {
        fail(who, "BR_FAILED_REPLY");
      } else if (cmd != BR_NOOP) {
        fprintf(stderr, "binder_smoke[%s]: unexpected return 0x%x\n", who, cmd);
        exit(1);
      }
      pos += size;
    }
  }
}

static int compare_doubles(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  // Subtracting and converting to int would turn a gap of 0.4 us into 0, which qsort would take as
  // equal.
  return (x > y) - (x < y);
}

static void run_client(void) {
  // A forked child does not inherit alarms, so each process sets its own. SIGALRM ends the process
  // by default, which turns a hang into a failure.
  alarm(kWatchdogSeconds);
  struct binder b = binder_open("client");
  static double round_trip_us[kRoundTrips];
  for (int round = 0; round < kRoundTrips; ++round) {
    double start = now_us();
    call(b, kCodeEcho, round);
    round_trip_us[round] = now_us() - start;
  }
  call(b, kCodeStop, kRoundTrips);
  qsort(round_trip_us, kRoundTrips, sizeof(round_trip_us[0]), compare_doubles);
  printf("binder_smoke: %d echoed round trips of %d bytes, median %.0f us\n", kRoundTrips,
         kPayloadSize, round_trip_us[kRoundTrips / 2]);
  exit(0);
}

int main(void) {
  // Becoming the context manager before the fork means the client's handle 0 is always valid.
  struct binder b = binder_open("manager");
  if (ioctl(b.fd, BINDER_SET_CONTEXT_MGR, 0) < 0) die("manager", "BINDER_SET_CONTEXT_MGR");

  // Output still buffered at the fork would be copied into the child and printed twice.
  fflush(stdout);
  pid_t client = fork();
  if (client < 0) die("manager", "fork");
  if (client == 0) {
    // A binder file is bound to the process that opened it: the client needs its own.
    close(b.fd);
    run_client();
  }

  alarm(kWatchdogSeconds);
  int served = serve(b, client);
  int status = 0;
  if (waitpid(client, &status, 0) < 0) die("manager", "waitpid");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("manager", "client failed");
  if (served != kRoundTrips + 1) fail("manager", "served an unexpected number of calls");
  printf("binder_smoke: OK\n");
  return 0;
}
