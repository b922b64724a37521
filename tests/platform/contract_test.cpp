// The platform's contract as the shell relies on it, on the headless backend.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/app.h"
#include "platform/diag.h"
#include "platform/headless/headless.h"
#include "platform/machinery/core.h"
#include "platform/runtime.h"
#include "platform/testing/testing.h"

using namespace platform;

namespace {

struct Fixture : ::testing::Test {
  std::shared_ptr<headless::HeadlessBackend> backend = headless::install();
  std::optional<App> app;
  AppHandle handle;

  void SetUp() override {
    auto built = Builder().build(AppContext{});
    ASSERT_TRUE(built.ok()) << built.error().display();
    app.emplace(std::move(built).value());
    ASSERT_TRUE(platform::headless::start_manual(*app).ok());
    handle = app->handle();
  }

  WindowOptions window(const std::string& label) {
    WindowOptions o;
    o.label = label;
    o.url = "https://corvelind.app/" + label;
    return o;
  }
};

TEST_F(Fixture, MainThreadTaskRunsBeforeThePostReturns) {
  bool ran = false;
  ASSERT_TRUE(handle.run_on_main_thread([&] { ran = true; }).ok());
  EXPECT_TRUE(ran);
}

TEST_F(Fixture, TasksFromOtherThreadsAreQueuedInOrder) {
  std::vector<int> order;
  std::thread t([&] {
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(handle.run_on_main_thread([&order, i] { order.push_back(i); }).ok());
  });
  t.join();
  EXPECT_TRUE(order.empty()) << "queued tasks must wait for the loop";
  backend->pump();
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

TEST_F(Fixture, WindowActionsFollowTheRuleButCloseAndDestroyAreAlwaysQueued) {
  auto w = handle.build_window(window("main"));
  ASSERT_TRUE(w.ok());
  backend->clear_journal();

  ASSERT_TRUE(w->hide().ok());
  EXPECT_EQ(backend->journal(), std::vector<std::string>{"hide main"});

  ASSERT_TRUE(w->destroy().ok());
  EXPECT_TRUE(handle.get_webview_window("main").has_value()) << "destroy is queued even on the main thread";
  backend->pump();
  EXPECT_FALSE(handle.get_webview_window("main").has_value());

  std::thread t([&] { ASSERT_TRUE(w->show().ok()); });
  t.join();
  EXPECT_EQ(backend->journal().back(), "destroy main");
  backend->pump();  // the show reaches a destroyed window and does nothing
  EXPECT_EQ(backend->journal().back(), "destroy main");
}

TEST_F(Fixture, CloseAsksTheHandlersAndCanBeCancelled) {
  auto w = handle.build_window(window("main"));
  ASSERT_TRUE(w.ok());
  int requests = 0;
  w->on_window_event([&](const WindowEvent& e) {
    if (e.kind == WindowEventKind::CloseRequested) {
      ++requests;
      e.prevent_close();
    }
  });
  ASSERT_TRUE(w->close().ok());
  EXPECT_EQ(requests, 0);
  backend->pump();
  EXPECT_EQ(requests, 1);
  EXPECT_TRUE(handle.get_webview_window("main").has_value());
}

TEST_F(Fixture, ALabelIsTakenOnceEvenWhenTwoThreadsRace) {
  for (int round = 0; round < 20; ++round) {
    std::string label = "hud-" + std::to_string(round);
    std::atomic<int> ok{0};
    std::vector<std::string> errors;
    std::mutex m;
    auto build = [&] {
      auto w = handle.build_window(window(label));
      if (w.ok()) {
        ++ok;
      } else {
        std::lock_guard lock(m);
        errors.push_back(w.error().display());
      }
    };
    std::thread a(build), b(build);
    a.join();
    b.join();
    backend->pump();
    EXPECT_EQ(ok.load(), 1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "a window with label `" + label + "` already exists");
  }
  EXPECT_EQ(backend->journal_with("build hud-").size(), 20u);
}

TEST_F(Fixture, AQueryFromAnotherThreadWaitsForTheLoop) {
  auto w = handle.build_window(window("gps-hud"));
  ASSERT_TRUE(w.ok());
  std::optional<Result<bool>> answer;
  std::thread t([&] { answer = w->is_visible(); });
  ASSERT_TRUE(backend->pump_until([&] { return answer.has_value(); }));
  t.join();
  ASSERT_TRUE(answer->ok());
  EXPECT_TRUE(answer->value());
}

TEST_F(Fixture, AWaitFailsInsteadOfHangingWhenTheLoopIsGone) {
  auto w = handle.build_window(window("gps-hud"));
  ASSERT_TRUE(w.ok());
  std::optional<Result<bool>> answer;
  std::thread t([&] { answer = w->is_visible(); });
  // Let the query reach the queue, then end the loop without serving it.
  for (int i = 0; i < 5000 && backend->queued() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(backend->queued(), 1u);
  backend->end_loop();
  t.join();
  ASSERT_TRUE(answer.has_value());
  ASSERT_FALSE(answer->ok());
  EXPECT_EQ(answer->error().display(), "runtime error: failed to send message to the webview");

  std::thread later([&] {
    auto posted = handle.run_on_main_thread([] {});
    EXPECT_FALSE(posted.ok());
    EXPECT_EQ(posted.error().display(), "runtime error: failed to send message to the webview");
  });
  later.join();
}

TEST_F(Fixture, ExitIsQueued) {
  handle.exit(0);
  EXPECT_FALSE(backend->quit_code().has_value());
  backend->pump();
  EXPECT_EQ(backend->quit_code(), 0);
}

TEST_F(Fixture, ExitHappensAtOnceWhenTheLoopIsGone) {
  struct Exited {
    int code;
  };
  platform::testing::set_exit_hook([](int code) { throw Exited{code}; });
  backend->end_loop();
  try {
    handle.exit(0);
    FAIL() << "the process should have ended";
  } catch (const Exited& e) {
    EXPECT_EQ(e.code, 0);
  }
  platform::testing::set_exit_hook(nullptr);
}

TEST(Responder, AnswersOnceFromAnyThread) {
  std::atomic<int> delivered{0};
  Responder r([&](Answer) { ++delivered; });
  std::vector<std::thread> threads;
  std::atomic<int> accepted{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      if (i % 2 ? r.resolve(Json(i)) : r.reject("no")) ++accepted;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(accepted.load(), 1);
  EXPECT_EQ(delivered.load(), 1);
  EXPECT_TRUE(r.answered());
}

TEST_F(Fixture, BridgeRefusesWhatTheCheckRefusesAndUnknownNames) {
  // The default context has no authority: every call is refused before any handler.
  auto w = handle.build_window(window("main"));
  ASSERT_TRUE(w.ok());
  auto a = backend->page_call_wait("main", "https://corvelind.app/", "restart_app");
  ASSERT_TRUE(a.has_value());
  EXPECT_FALSE(a->ok);
  EXPECT_EQ(a->value, "Command restart_app not allowed by ACL");
}

TEST(Bridge, PassesAllowedCallsAndNamesUnknownOnes) {
  auto backend = headless::install();
  AppContext ctx;
  ctx.authority = [](const AccessRequest& r) { return AccessDecision{r.origin.rfind("https://ok.test/", 0) == 0, 1}; };
  std::vector<std::string> handled;
  auto built = Builder()
                   .invoke_handler([&](CommandCall call) {
                     if (call.name != "known") return false;
                     handled.push_back(call.window.label() + " " + call.origin);
                     call.responder.resolve(Json("yes"));
                     return true;
                   })
                   .build(ctx);
  ASSERT_TRUE(built.ok());
  App app = std::move(built).value();
  ASSERT_TRUE(platform::headless::start_manual(app).ok());
  WindowOptions o;
  o.label = "main";
  o.url = "https://ok.test/";
  ASSERT_TRUE(app.handle().build_window(o).ok());

  auto yes = backend->page_call_wait("main", "https://ok.test/page", "known");
  ASSERT_TRUE(yes && yes->ok);
  EXPECT_EQ(yes->value, "yes");
  auto unknown = backend->page_call_wait("main", "https://ok.test/page", "Known");
  ASSERT_TRUE(unknown && !unknown->ok);
  EXPECT_EQ(unknown->value, "Command Known not found");
  auto frame = backend->page_call_wait("main", "https://evil.test/", "known");
  ASSERT_TRUE(frame && !frame->ok);
  EXPECT_EQ(frame->value, "Command known not allowed by ACL");
  EXPECT_EQ(handled, std::vector<std::string>{"main https://ok.test/page"});
}

TEST(NativeEvents, PageEventsNeverReachServiceListeners) {
  auto backend = headless::install();
  auto built = Builder().service(deep_link::init()).build(AppContext{});
  ASSERT_TRUE(built.ok());
  auto app = std::move(built).value();
  ASSERT_TRUE(platform::headless::start_manual(app).ok());
  auto handle = app.handle();
  int heard = 0;
  handle.listen(kDeepLinkEvent, [&](const Event&) { ++heard; });
  platform::Internals::core(handle)->emit(kDeepLinkEvent, Json::array({"corvelind://auth?token=x"}), true, std::nullopt, "main");
  EXPECT_EQ(heard, 0);
  backend->deliver_deep_link({"corvelind://auth?token=x"});
  EXPECT_EQ(heard, 1);
}

TEST(FakeClockTest, SleepersWakeWhenTheirTimeComes) {
  auto clock = std::make_shared<platform::testing::FakeClock>();
  platform::testing::set_clock(clock);
  std::atomic<bool> woke{false};
  std::thread t([&] {
    sleep_for(std::chrono::seconds(45));
    woke = true;
  });
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  clock->advance(std::chrono::seconds(44));
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(woke.load());
  clock->advance(std::chrono::seconds(1));
  t.join();
  EXPECT_TRUE(woke.load());
  platform::testing::set_clock(nullptr);
}

TEST(Threads, SpawnFailureIsAValueAndJoinReportsAbnormalEnds) {
  platform::testing::fail_next_thread_spawns(1);
  auto failed = spawn_joinable(ThreadSpec{"ctx", 8u << 20}, [] {});
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().display().find("os error"), std::string::npos);

  auto thrown = spawn_joinable(ThreadSpec{"ctx", 8u << 20}, [] { throw std::runtime_error("bad constant"); });
  ASSERT_TRUE(thrown.ok());
  auto joined = thrown->join();
  ASSERT_FALSE(joined.ok());
  EXPECT_EQ(joined.error().display(), "bad constant");
}

}  // namespace

// An installed tree is found from the program's own folder, wherever the tree was put.
TEST(AppContextResources, ARelativeResourceFolderIsTakenFromTheExecutablesFolder) {
  struct Case {
    const char* name;
    Result<std::filesystem::path> executable;
    std::filesystem::path given;
    std::filesystem::path built;
  };
  const Case cases[] = {
      {"installed under /usr", std::filesystem::path("/usr/libexec/corvelind/corvelind"), "../../share/corvelind",
       "/usr/share/corvelind"},
      {"the same tree moved", std::filesystem::path("/home/u/stage/usr/libexec/corvelind/corvelind"),
       "../../share/corvelind", "/home/u/stage/usr/share/corvelind"},
      {"an absolute folder stays", std::filesystem::path("/usr/libexec/corvelind/corvelind"), "/srv/resources",
       "/srv/resources"},
      {"none stays none", std::filesystem::path("/usr/libexec/corvelind/corvelind"), "", ""},
      {"no executable, no folder", Error{ErrorKind::Io, "gone"}, "../../share/corvelind", ""},
  };
  for (const auto& c : cases) {
    auto backend = headless::install();
    backend->set_executable_path(c.executable);
    AppContext context;
    context.resource_dir = c.given;
    auto built = Builder().build(context);
    ASSERT_TRUE(built.ok()) << c.name;
    EXPECT_EQ(built->handle().context().resource_dir, c.built) << c.name;
  }
}

// A test's files do not outlive it: its backend's folder goes with the backend, and the folder
// of one the test never let go goes at the process's exit.
TEST(HeadlessFolders, GoWithTheirBackendOrAtTheExit) {
  std::filesystem::path made;
  {
    auto backend = std::make_shared<headless::HeadlessBackend>();
    made = *backend->local_data_dir("app.corvelind.test");
    std::ofstream(made / "startup.log") << "written";
    ASSERT_TRUE(std::filesystem::exists(made / "startup.log"));
  }
  EXPECT_FALSE(std::filesystem::exists(made.parent_path()));

  const auto told = std::filesystem::path(::testing::TempDir()) / ("held-folder-" + std::to_string(::getpid()));
  EXPECT_EXIT(
      {
        auto* held = new std::shared_ptr<headless::HeadlessBackend>(headless::install());
        std::ofstream(told) << (*held)->local_data_dir("app.corvelind.test")->string();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  std::ifstream read(told);
  std::string folder;
  std::getline(read, folder);
  ASSERT_FALSE(folder.empty());
  EXPECT_FALSE(std::filesystem::exists(folder));
  std::filesystem::remove(told);
}
