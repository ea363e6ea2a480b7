#include "gen/LProcess.h"

#include "audio/LAudioJobs.h"

#include "KRecordingCheck.h"
#include "KTestSupport.h"

#include <gtest/gtest.h>

#include <aclapi.h>
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// --- Jobs that copies of the test program run as children -----------------

constexpr DWORD kBlock = 600;  // a path (260 units) and room for a reply

struct JobBlock {
  wchar_t path[260];
  uint8_t data[kBlock - 520];
};
static_assert(sizeof(JobBlock) == kBlock, "block layout");

// Holds the file of the block open without sharing while the child lives:
// when the parent can delete it afterwards, the child has ended.
HANDLE HoldFile(const wchar_t* path) { return CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr); }

bool ChildHasEnded(const std::wstring& path) {
  for (int i = 0; i < 50; i++) {  // the system closes a dead process's handles soon after
    if (DeleteFileW(path.c_str())) return true;
    Sleep(100);
  }
  return false;
}

// Reports everything a child can report, then returns the block reversed.
class EchoJob : public LSubProcessJob {
 public:
  EchoJob() : LSubProcessJob(L"TestEcho") {}
  void Run(LResult* result, LSubProcessContext& context) override {
    JobBlock block;
    if (!context.ReadInput(&block, kBlock)) return;
    context.SetText(L"first", 0);
    context.SetText(L"second", 1);
    context.SetText(L"level three is not sent", 3);
    context.ReportError(L"trouble");
    context.BeginIndeterminate();
    context.EndIndeterminate();
    context.SetProgress(0.25);
    context.SetProgress(0.5);  // within 250 ms of the previous: dropped
    context.SetProgress(1.0);  // the end is always sent
    std::wstring longText(70000, L'x');
    context.SetText(longText.c_str(), 2);
    for (size_t i = 0; i < sizeof block.data / 2; i++) std::swap(block.data[i], block.data[sizeof block.data - 1 - i]);
    *result = L_DONE;
    context.SendResult(L_DONE, &block, kBlock);
  }
} g_echoJob;

class FailJob : public LSubProcessJob {
 public:
  FailJob() : LSubProcessJob(L"TestFail") {}
  void Run(LResult* result, LSubProcessContext& context) override {
    JobBlock block;
    if (!context.ReadInput(&block, kBlock)) return;
    memset(block.data, 0xEE, sizeof block.data);
    *result = L_FAILED;
    context.SendResult(L_FAILED, &block, kBlock);
  }
} g_failJob;

class NoResultJob : public LSubProcessJob {
 public:
  NoResultJob() : LSubProcessJob(L"TestNoResult") {}
  void Run(LResult* result, LSubProcessContext& context) override {
    JobBlock block;
    context.ReadInput(&block, kBlock);
    context.SetText(L"working", 0);
    context.SetProgress(0.5);
    *result = L_DONE;
  }
} g_noResultJob;

// Holds its file, says "waiting" and polls for the cancel request.
class CancelJob : public LSubProcessJob {
 public:
  CancelJob() : LSubProcessJob(L"TestCancel") {}
  void Run(LResult* result, LSubProcessContext& context) override {
    JobBlock block;
    if (!context.ReadInput(&block, kBlock)) return;
    HANDLE held = HoldFile(block.path);
    context.SetText(L"waiting", 0);
    while (context.Wait(100) != L_WAIT_CANCELLED) {
    }
    *result = L_CANCELLED;
    context.SendResult(L_CANCELLED, nullptr, 0);
    CloseHandle(held);
  }
} g_cancelJob;

// Holds its file, says "silent" and hangs without asking for cancel.
class SilentJob : public LSubProcessJob {
 public:
  SilentJob() : LSubProcessJob(L"TestSilent") {}
  void Run(LResult*, LSubProcessContext& context) override {
    JobBlock block;
    if (!context.ReadInput(&block, kBlock)) return;
    HoldFile(block.path);
    context.SetText(L"silent", 0);
    Sleep(60000);  // long past every wait here; a leaked child still ends
  }
} g_silentJob;

// Works for a while, reporting nothing but asking for cancel now and then.
class KeepAliveJob : public LSubProcessJob {
 public:
  KeepAliveJob() : LSubProcessJob(L"TestKeepAlive") {}
  void Run(LResult* result, LSubProcessContext& context) override {
    JobBlock block;
    if (!context.ReadInput(&block, kBlock)) return;
    context.SetText(L"started", 0);  // the watchdog counts from here
    if (context.Wait(5000) == L_WAIT_CANCELLED) return;
    *result = L_DONE;
    context.SendResult(L_DONE, &block, kBlock);
  }
} g_keepAliveJob;

// For the hidden runs: holds the file named by an environment variable.
class HoldFileJob : public LSubProcessJob {
 public:
  HoldFileJob() : LSubProcessJob(L"TestHoldFile") {}
  void Run(LResult*, LSubProcessContext&) override {
    wchar_t path[260];
    if (!GetEnvironmentVariableW(L"KESTROVA_TEST_HOLD", path, 260)) return;
    HoldFile(path);
    Sleep(60000);  // long past every wait here; a leaked child still ends
  }
} g_holdFileJob;

// For the input-fed runs: counts the bytes of its input until it ends and
// writes the count into the file named by an environment variable.
class CountInputJob : public LSubProcessJob {
 public:
  CountInputJob() : LSubProcessJob(L"TestCountInput") {}
  void Run(LResult* result, LSubProcessContext&) override {
    wchar_t path[260];
    if (!GetEnvironmentVariableW(L"KESTROVA_TEST_HOLD", path, 260)) return;
    uint8_t buffer[4096];
    unsigned long long total = 0;
    DWORD got;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got) total += got;
    const std::string text = std::to_string(total);
    ktest::WriteFileBytes(path, text);
    *result = L_DONE;
  }
} g_countInputJob;

// --- A cancel check that records what the child reported ----------------------

using ktest::RecordingCheck;

struct ChildRun {
  LResult result = LResult(-1);
  DWORD elapsed = 0;
};

ChildRun RunJob(const wchar_t* job, RecordingCheck& check, JobBlock& block, DWORD watchdogMs = 20000,
                bool grace = true) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  ChildRun run;
  const DWORD start = GetTickCount();
  lprocess_detail::RunSubProcessWatched(&run.result, check, &block, kBlock, job, watchdogMs, grace, self);
  run.elapsed = GetTickCount() - start;
  return run;
}

JobBlock MakeBlock(const std::wstring& path) {
  JobBlock block = {};
  wcsncpy(block.path, path.c_str(), 259);
  for (size_t i = 0; i < sizeof block.data; i++) block.data[i] = static_cast<uint8_t>(i);
  return block;
}

}  // namespace

TEST(SubProcess, ChildReportsAreRelayedAndTheResultBlockComesBack) {
  RecordingCheck check;
  JobBlock block = MakeBlock(L"");
  EXPECT_EQ(RunJob(L"TestEcho", check, block).result, 0);
  ASSERT_EQ(check.texts.size(), 3u);
  EXPECT_EQ(check.texts[0], L"0:first");
  EXPECT_EQ(check.texts[1], L"1:second");
  EXPECT_EQ(check.texts[2], L"2:" + std::wstring(65535, L'x')) << "a long text is cut to 65,535 units";
  ASSERT_EQ(check.errors.size(), 1u);
  EXPECT_EQ(check.errors[0], L"trouble");
  EXPECT_EQ(check.indeterminate, L"BE");
  EXPECT_EQ(check.progress, (std::vector<double>{0.25, 1.0}));
  for (size_t i = 0; i < sizeof block.data; i++) {
    ASSERT_EQ(block.data[i], static_cast<uint8_t>(sizeof block.data - 1 - i)) << i;
  }
}

TEST(SubProcess, FailuresGiveTwo) {
  struct Case {
    const wchar_t* job;
    const char* why;
  } cases[] = {
      {L"TestFail", "the job reported failure (its block comes back)"},
      {L"TestNoResult", "the child ended without a result record"},
      {L"NoSuchJob", "no job of that name in the child"},
  };
  for (const Case& c : cases) {
    RecordingCheck check;
    JobBlock block = MakeBlock(L"");
    EXPECT_EQ(RunJob(c.job, check, block).result, 2) << c.why;
    if (wcscmp(c.job, L"TestFail") == 0) {
      EXPECT_EQ(block.data[0], 0xEE);
    }
    if (wcscmp(c.job, L"TestNoResult") == 0) {
      EXPECT_EQ(check.texts, std::vector<std::wstring>{L"0:working"});
    }
  }

  RecordingCheck check;
  LResult result = LResult(-1);
  JobBlock block = MakeBlock(L"");
  RunSubProcess(&result, check, &block, kBlock, L"TestEcho", true, L"C:\\no\\such\\program.exe");
  EXPECT_EQ(result, 2) << "a child that cannot start";
}

// The audio jobs are registered under their names; a block of two paths
// that name no file never comes back as a success. Without the media
// module's decoder installed the DirectShow job says it is not available;
// the DSS job says why it failed (no decoder library, or no DSS file).
TEST(SubProcess, AudioDecodingJobsFailWithTheirReason) {
  struct Case {
    const wchar_t* job;
    DWORD block;
    const wchar_t* text;
  } cases[] = {{L_JOB_DSS_DECODE, L_JOB_DSS_DECODE_BLOCK, L""},
               {L_JOB_DIRECTX_AUDIO_DECODING, L_JOB_DIRECTX_AUDIO_DECODING_BLOCK, L"not available"}};
  for (const Case& c : cases) {
    ASSERT_NE(FindSubProcessJob(c.job), nullptr);
    RecordingCheck check;
    std::vector<uint8_t> block(c.block, 7);
    LResult result = LResult(-1);
    RunSubProcessSelf(&result, check, block.data(), c.block, c.job, true);
    EXPECT_EQ(result, 2) << "never a faked success";
    ASSERT_EQ(check.errors.size(), 1u);
    EXPECT_NE(check.errors[0].find(c.text), std::wstring::npos);
  }
}

TEST(SubProcess, CancelEndsTheChild) {
  ktest::TempDir dir;
  struct Case {
    const wchar_t* job;
    bool grace;
    const char* why;
  } cases[] = {
      {L"TestCancel", true, "a child that sees the request ends by itself"},
      {L"TestSilent", true, "a child that ignores the request is terminated after the grace time"},
      {L"TestSilent", false, "with the short time-out it is terminated at once"},
  };
  for (const Case& c : cases) {
    const std::wstring path = dir.File(L"held.bin");
    RecordingCheck check;
    check.cancelOnText = wcscmp(c.job, L"TestCancel") == 0 ? L"waiting" : L"silent";
    JobBlock block = MakeBlock(path);
    // The watchdog waits two minutes: a child still there long after the
    // grace time was left to it, not ended by the cancel.
    const ChildRun run = RunJob(c.job, check, block, 120000, c.grace);
    EXPECT_EQ(run.result, 1) << c.why;
    // Counted from the cancel request: starting the child can take seconds
    // under Wine on a busy machine.
    ASSERT_TRUE(check.cancelled) << c.why;
    EXPECT_LT(GetTickCount() - check.cancelledAt, 100000u) << c.why;
    EXPECT_TRUE(ChildHasEnded(path)) << c.why;
  }
}

TEST(SubProcess, WatchdogEndsASilentChildButNotOneThatKeepsAlive) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"held.bin");
  RecordingCheck check;
  JobBlock block = MakeBlock(path);
  // The watchdog also covers the child's start, which can take seconds
  // under Wine on a busy machine: it is given 5 s here.
  const ChildRun silent = RunJob(L"TestSilent", check, block, 5000);
  EXPECT_EQ(silent.result, 2);
  EXPECT_EQ(check.texts, std::vector<std::wstring>{L"0:silent"});
  EXPECT_GE(silent.elapsed, 5000u);
  EXPECT_TRUE(ChildHasEnded(path));

  // Asking for cancel sends keep-alives once a second: a watchdog of three
  // seconds never fires during five seconds of quiet work (counted from the
  // job's first report).
  RecordingCheck keepAlive;
  block = MakeBlock(L"");
  const ChildRun alive = RunJob(L"TestKeepAlive", keepAlive, block, 3000);
  EXPECT_EQ(alive.result, 0);
  EXPECT_GE(alive.elapsed, 5000u);
}

TEST(RunHiddenAndWait, CancelAndTimeOutEndTheProgram) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"hidden.bin");
  SetEnvironmentVariableW(L"KESTROVA_TEST_HOLD", path.c_str());
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring holder = L"\"" + std::wstring(self) + L"\" -exe TestHoldFile";

  // The wait ends (cancelled, or its time up) once the program holds its
  // file; either way the program must not be left running.
  class EndWhenHeld : public RecordingCheck {
   public:
    EndWhenHeld(std::wstring p, int answer) : path_(std::move(p)), answer_(answer) {}
    int WaitFor(HANDLE handle, DWORD ms) override {
      started = true;
      for (DWORD waited = 0; waited < ms; waited += 50) {
        if (WaitForSingleObject(handle, 50) == WAIT_OBJECT_0) return L_WAIT_SIGNALLED;
        HANDLE h = CreateFileW(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
          CloseHandle(h);
        } else if (GetLastError() == ERROR_SHARING_VIOLATION) {
          return answer_;
        }
      }
      return L_WAIT_TIMEOUT;
    }
    std::wstring path_;
    int answer_;
    bool started = false;
  };
  for (int answer : {L_WAIT_CANCELLED, L_WAIT_TIMEOUT}) {
    // Under a loaded wineserver a process start is now and then refused; the
    // wait is then never asked for, and the start is tried once more.
    int result = -1;
    for (int attempt = 0; attempt < 2; attempt++) {
      EndWhenHeld check(path, answer);
      RunHiddenAndWait(&result, check, holder.c_str(), 60000);
      if (check.started) break;
      std::fprintf(stderr, "the holding program did not start (error %lu)\n", GetLastError());
    }
    EXPECT_EQ(result, answer);
    EXPECT_TRUE(ChildHasEnded(path)) << "a program whose wait ended with " << answer << " is not left running";
  }

  LNeverCancel never;
  int result = -1;
  const std::wstring quick = L"\"" + std::wstring(self) + L"\" -exe NoSuchJob";
  RunHiddenAndWait(&result, never, quick.c_str(), 30000);
  EXPECT_EQ(result, 0) << "the program ended";
  RunHiddenAndWait(&result, never, L"C:\\no\\such\\program.exe", 30000);
  EXPECT_EQ(result, 2) << "no start";
  RunHiddenAndWait(&result, never, std::wstring(5000, L'a').c_str(), 30000);
  EXPECT_EQ(result, 2) << "a command line over 4,095 units is refused";
  SetEnvironmentVariableW(L"KESTROVA_TEST_HOLD", nullptr);
}

TEST(LInputPipedProcess, FeedsTheChildAndCloseEndsItsInput) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"count.txt");
  SetEnvironmentVariableW(L"KESTROVA_TEST_HOLD", path.c_str());
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  LInputPipedProcess child;
  const std::string chunk(100000, 'z');  // more than the pipe holds at once
  std::string count;
  // On a heavily loaded machine Wine now and then ends a freshly started
  // child before its job runs (no count is written at all); the pipe is what
  // is checked here, so such a start is made again, a few times at most.
  for (int attempt = 0; attempt < 3 && count.empty(); ++attempt) {
    ASSERT_TRUE(child.Start((L"\"" + std::wstring(self) + L"\" -exe TestCountInput").c_str()));
    for (int i = 0; i < 3; i++) EXPECT_TRUE(child.Write(chunk.data(), static_cast<DWORD>(chunk.size())));
    child.Close();  // the child sees the end of its input; Close waits for it
    if (!ktest::ReadFileBytes(path, &count)) count.clear();
  }
  EXPECT_EQ(count, "300000");
  EXPECT_FALSE(child.Write("x", 1)) << "closed";
  EXPECT_FALSE(child.Start(L"C:\\no\\such\\program.exe"));
  SetEnvironmentVariableW(L"KESTROVA_TEST_HOLD", nullptr);
}

TEST(LNamedMutex, HeldElsewhereTimesOutAbandonedIsTaken) {
  wchar_t name[64];
  swprintf(name, 64, L"KestrovaTestMutex-%lu", GetCurrentProcessId());
  LNamedMutex mine;
  InitNamedMutex(&mine, name);
  EXPECT_EQ(std::wstring(mine.name), std::wstring(L"Global\\") + name);
  EXPECT_EQ(mine.handle, nullptr);

  // Another thread holds it: the wait times out and holds nothing.
  HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread holder([&] {
    LNamedMutex other;
    InitNamedMutex(&other, name);
    ASSERT_TRUE(WaitNamedMutex(&other, 1000));
    SetEvent(taken);
    WaitForSingleObject(release, INFINITE);
    ReleaseNamedMutex(&other);
    EXPECT_EQ(other.handle, nullptr);
  });
  ASSERT_EQ(WaitForSingleObject(taken, 5000), WAIT_OBJECT_0);
  const DWORD start = GetTickCount();
  EXPECT_FALSE(WaitNamedMutex(&mine, 300));
  EXPECT_GE(GetTickCount() - start, 250u);
  EXPECT_EQ(mine.handle, nullptr);
  SetEvent(release);
  holder.join();
  EXPECT_TRUE(WaitNamedMutex(&mine, 1000));
  EXPECT_TRUE(WaitNamedMutex(&mine, 0)) << "held already";
  ReleaseNamedMutex(&mine);
  ReleaseNamedMutex(&mine);  // nothing when not held

  // A thread that ends holding it leaves it abandoned: the next wait takes it.
  std::thread quitter([&] {
    LNamedMutex other;
    InitNamedMutex(&other, name);
    EXPECT_TRUE(WaitNamedMutex(&other, 1000));
    // ends without releasing; the handle stays open, so the mutex lives on
    // and is abandoned when the thread ends
  });
  quitter.join();
  EXPECT_TRUE(WaitNamedMutex(&mine, 1000));
  ReleaseNamedMutex(&mine);
  CloseHandle(taken);
  CloseHandle(release);
}

namespace {

class ValueServer : public LPipeServerThread {
 public:
  ~ValueServer() { Stop(INFINITE); }
  void OnConnection(LPipeConnection& connection) override {
    int result = -1;
    uint32_t value = 0;
    PipeReadValue(connection, &result, *this, &value);
    if (result == 0) {
      received.push_back(value);
      uint32_t reply = value + 1;
      PipeWriteValue(&result, connection, reply, *this);
    }
  }
  std::vector<uint32_t> received;
};

std::wstring TestPipeName() { return L"KestrovaTestPipe-" + std::to_wstring(GetCurrentProcessId()); }

bool SidIsWorld(PSID sid) {
  alignas(8) uint8_t world[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof world;
  return CreateWellKnownSid(WinWorldSid, nullptr, world, &size) && EqualSid(sid, world);
}

}  // namespace

TEST(PipeServer, PassesValuesBothWaysToSeveralClientsInTurn) {
  ValueServer server;
  const std::wstring name = TestPipeName();
  ASSERT_TRUE(server.Listen(name.c_str()));
  LNeverCancel never;
  for (uint32_t value : {7u, 0xFFFFFFFFu, 12345u}) {
    LPipeConnection client;
    ASSERT_TRUE(ConnectInstancePipe(&client, name.c_str()));
    int result = -1;
    PipeWriteValue(&result, client, value, never);
    EXPECT_EQ(result, 0);
    uint32_t reply = 0;
    PipeReadValue(client, &result, never, &reply);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(reply, value + 1);
    client.Close();
  }
  EXPECT_TRUE(server.Stop(5000));
  EXPECT_EQ(server.received, (std::vector<uint32_t>{7u, 0xFFFFFFFFu, 12345u}));

  LPipeConnection none;
  EXPECT_FALSE(ConnectInstancePipe(&none, L"KestrovaNoSuchPipe")) << "no server";
}

// A client may open the pipe and leave before the server gets round to
// accepting it; the server goes on to the next client.
TEST(PipeServer, AClientThatLeavesBeforeBeingAcceptedDoesNotStopTheServer) {
  // Holds the first client until told to go on: meanwhile the next instance
  // exists, and a second client opens and closes it unaccepted.
  class HoldingServer : public ValueServer {
   public:
    HoldingServer()
        : entered(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          release(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~HoldingServer() {
      SetEvent(release);
      Stop(INFINITE);
      CloseHandle(entered);
      CloseHandle(release);
    }
    void OnConnection(LPipeConnection& connection) override {
      SetEvent(entered);
      WaitForSingleObject(release, 10000);
      ValueServer::OnConnection(connection);
    }
    HANDLE entered, release;
  };
  HoldingServer server;
  const std::wstring name = TestPipeName() + L"-gone";
  ASSERT_TRUE(server.Listen(name.c_str()));
  LNeverCancel never;
  auto exchange = [&](uint32_t value) {
    LPipeConnection client;
    if (!ConnectInstancePipe(&client, name.c_str())) return false;
    int result = -1;
    PipeWriteValue(&result, client, value, never);
    uint32_t reply = 0;
    if (result == 0) PipeReadValue(client, &result, never, &reply);
    client.Close();
    return result == 0 && reply == value + 1;
  };

  LPipeConnection first;
  ASSERT_TRUE(ConnectInstancePipe(&first, name.c_str()));
  ASSERT_EQ(WaitForSingleObject(server.entered, 5000), WAIT_OBJECT_0);
  LPipeConnection gone;
  ASSERT_TRUE(ConnectInstancePipe(&gone, name.c_str())) << "the next instance is there";
  gone.Close();
  SetEvent(server.release);
  int result = -1;
  PipeWriteValue(&result, first, 10, never);
  uint32_t reply = 0;
  PipeReadValue(first, &result, never, &reply);
  EXPECT_EQ(reply, 11u);
  first.Close();

  EXPECT_TRUE(exchange(20)) << "the client after the one that left is served";
  EXPECT_TRUE(exchange(30));
  EXPECT_TRUE(server.Stop(5000));
  EXPECT_EQ(server.received, (std::vector<uint32_t>{10u, 20u, 30u}));
}

TEST(PipeServer, OnlyTheUserAndTheSystemMayConnect) {
  // The access list given to every instance.
  SECURITY_DESCRIPTOR descriptor;
  alignas(8) uint8_t aclBuffer[lprocess_detail::kPipeAclBytes];
  ASSERT_TRUE(lprocess_detail::BuildPipeSecurity(&descriptor, aclBuffer, sizeof aclBuffer));
  BOOL present = FALSE, defaulted = FALSE;
  PACL acl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(&descriptor, &present, &acl, &defaulted));
  ASSERT_TRUE(present);
  ASSERT_NE(acl, nullptr) << "a null access list would let everyone in";

  HANDLE token;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  alignas(8) uint8_t userBuffer[256];
  DWORD needed;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, userBuffer, sizeof userBuffer, &needed));
  CloseHandle(token);
  PSID user = reinterpret_cast<TOKEN_USER*>(userBuffer)->User.Sid;
  alignas(8) uint8_t system[SECURITY_MAX_SID_SIZE];
  DWORD systemSize = sizeof system;
  ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &systemSize));

  ASSERT_EQ(acl->AceCount, 2);
  bool userFound = false, systemFound = false;
  for (WORD i = 0; i < acl->AceCount; i++) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    ASSERT_TRUE(GetAce(acl, i, reinterpret_cast<void**>(&ace)));
    ASSERT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    PSID sid = &ace->SidStart;
    EXPECT_FALSE(SidIsWorld(sid)) << "Everyone must not be granted access";
    userFound |= EqualSid(sid, user) != 0;
    systemFound |= EqualSid(sid, system) != 0;
  }
  EXPECT_TRUE(userFound);
  EXPECT_TRUE(systemFound);

  // The pipe itself carries that list.
  ValueServer server;
  const std::wstring name = TestPipeName() + L"-acl";
  ASSERT_TRUE(server.Listen(name.c_str()));
  LPipeConnection client;
  ASSERT_TRUE(ConnectInstancePipe(&client, name.c_str()));
  PACL pipeAcl = nullptr;
  PSECURITY_DESCRIPTOR pipeDescriptor = nullptr;
  ASSERT_EQ(GetSecurityInfo(client.pipe, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &pipeAcl,
                            nullptr, &pipeDescriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(pipeAcl, nullptr);
  bool pipeUser = false;
  for (WORD i = 0; i < pipeAcl->AceCount; i++) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    ASSERT_TRUE(GetAce(pipeAcl, i, reinterpret_cast<void**>(&ace)));
    EXPECT_FALSE(SidIsWorld(&ace->SidStart)) << "Everyone must not be granted access to the pipe";
    pipeUser |= EqualSid(&ace->SidStart, user) != 0;
  }
  EXPECT_TRUE(pipeUser);
  LocalFree(pipeDescriptor);
  uint32_t reply;
  int result;
  LNeverCancel never;
  PipeWriteValue(&result, client, 1, never);
  PipeReadValue(client, &result, never, &reply);
  EXPECT_EQ(reply, 2u);
  client.Close();
}

TEST(LSharedMemoryFile, MapsATemporaryFileAndDeletesItOnClose) {
  LSharedMemoryFile shared;
  ASSERT_TRUE(shared.Create(3 * 1024 * 1024));
  const std::wstring path = shared.Path();
  const std::wstring name = path.substr(path.find_last_of(L"\\") + 1);
  const std::wstring prefix = L"shmf" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(GetCurrentThreadId()) + L"-";
  EXPECT_EQ(name.compare(0, prefix.size(), prefix), 0) << std::string(name.begin(), name.end());
  EXPECT_EQ(name.substr(name.size() - 8), L".bin.tmp");
  memset(shared.View(), 0x5A, 3 * 1024 * 1024);

  LSharedMemoryFile second;
  ASSERT_TRUE(second.Create(4096));
  EXPECT_NE(std::wstring(second.Path()), path) << "each file gets a free name";
  second.Close();

  // Another reader of the file sees what was written through the view.
  HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  HANDLE mapping = CreateFileMappingW(reader, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr);
  const uint8_t* view = static_cast<const uint8_t*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view[3 * 1024 * 1024 - 1], 0x5A);
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  CloseHandle(reader);

  shared.Close();
  EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(shared.View(), nullptr);
  EXPECT_FALSE(shared.Create(0));
}

// The temporary folder is the user's to name: a path with printf directives
// in it is taken as text.
TEST(LSharedMemoryFile, ATemporaryFolderWithPercentSignsIsTakenAsText) {
  ktest::TempDir dir;
  const std::wstring folder = dir.File(L"tmp%s%n%d%ls%%");
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  wchar_t oldTmp[MAX_PATH] = L"", oldTemp[MAX_PATH] = L"";
  const bool hadTmp = GetEnvironmentVariableW(L"TMP", oldTmp, MAX_PATH) > 0;
  const bool hadTemp = GetEnvironmentVariableW(L"TEMP", oldTemp, MAX_PATH) > 0;
  SetEnvironmentVariableW(L"TMP", folder.c_str());
  SetEnvironmentVariableW(L"TEMP", folder.c_str());
  wchar_t temp[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);

  LSharedMemoryFile shared;
  const bool created = shared.Create(4096);
  const std::wstring path = created ? shared.Path() : L"";
  shared.Close();
  SetEnvironmentVariableW(L"TMP", hadTmp ? oldTmp : nullptr);
  SetEnvironmentVariableW(L"TEMP", hadTemp ? oldTemp : nullptr);

  ASSERT_GT(n, 0u);
  ASSERT_EQ(std::wstring(temp, n), folder + L"\\") << "the system takes the folder from TMP";
  ASSERT_TRUE(created);
  const std::wstring prefix = folder + L"\\shmf" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(GetCurrentThreadId()) + L"-";
  EXPECT_EQ(path.compare(0, prefix.size(), prefix), 0) << std::string(path.begin(), path.end());
  EXPECT_EQ(path.substr(path.size() - 8), L".bin.tmp");
  EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << "deleted on Close";
}

// Arguments are read back by the standard rule the programs use: whatever a
// file name holds, it comes back as one argument, unchanged.
TEST(CommandLineParts, EveryArgumentComesBackWhole) {
  const wchar_t* const arguments[] = {
      L"plain",
      L"C:\\Folder With Spaces\\out file.mp3",
      L"C:\\out\\a\" -x \"b.mp3",  // quotes that would end ours and start an option
      L"C:\\out\\folder\\",        // a closing backslash that would escape our quote
      L"C:\\out\\a\\\" -b 8 \\\\\"c",
      L"-V 0",
      L"",
      L"\\\\server\\share\\\"\"\"",
      L"tab\there",
  };
  for (const wchar_t* argument : arguments) {
    wchar_t line[512] = {};
    ASSERT_TRUE(AppendProgramPath(line, 512, L"C:\\Program Files\\enc.exe"));
    ASSERT_TRUE(AppendCommandText(line, 512, L" -S "));
    ASSERT_TRUE(AppendQuotedArgument(line, 512, argument));
    ASSERT_TRUE(AppendCommandText(line, 512, L" last"));
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(line, &count);
    ASSERT_NE(nullptr, argv);
    ASSERT_EQ(4, count) << line;
    EXPECT_STREQ(L"C:\\Program Files\\enc.exe", argv[0]);
    EXPECT_STREQ(L"-S", argv[1]);
    EXPECT_STREQ(argument, argv[2]) << line;
    EXPECT_STREQ(L"last", argv[3]);
    LocalFree(argv);
  }

  // A program path with a quote cannot be written; what does not fit is
  // refused and leaves the line as it was.
  wchar_t line[16] = L"x";
  EXPECT_FALSE(AppendProgramPath(line, 16, L"C:\\a\"b.exe"));
  EXPECT_FALSE(AppendQuotedArgument(line, 16, L"fourteen units"));
  EXPECT_FALSE(AppendQuotedArgument(line, 16, L"\"\"\"\"\"\"\""));  // seven units escaped past the room
  EXPECT_STREQ(L"x", line);
  EXPECT_TRUE(AppendQuotedArgument(line, 16, L"a b"));
  EXPECT_STREQ(L"x\"a b\"", line);
}
