/*
 * Drives window messages within one process and between processes. Registering a window leaves a
 * description and a socket in the runtime folder, and lookups read that folder, so the tests that
 * use windows first set up a temporary prefix. Recorder sinks keep what arrives, whether it came
 * from a direct call or from the platform_peer and vistrelctl programs. Posted messages are handed
 * over by the event loop, so their checks come after processEvents or a timed wait.
 */
#include "platform/messages/messages.h"
#include "platform/prefix/prefix.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace vistrel;
using messages::AppMessageEvent;

namespace {

// The defaulted comparison lets a test compare whole vectors, which checks count and order along
// with the values.
struct Received {
    uint32_t msg;
    uintptr_t wParam;
    intptr_t lParam;
    bool operator==(const Received&) const = default;
};

// A window that records what reaches it.
struct Recorder {
    // Declared before the sink so that it is destroyed after it: the sink's handler writes here
    // through the captured this. For the same reason a Recorder must stay where it was built.
    std::vector<Received> got;
    std::unique_ptr<messages::AppMessageSink> sink =
        std::make_unique<messages::AppMessageSink>([this](AppMessageEvent& m) {
            got.push_back({m.msg, m.wParam, m.lParam});
        });
};

// Returns the peer's exit status. The peer has ended by then, but its bytes may still wait in the
// socket until the event loop runs, hence the timed waits in the callers.
int RunPeer(const QStringList& args) {
    std::vector<std::string> list;
    for (const QString& a : args) list.push_back(a.toStdString());
    return test::RunProgram(QCoreApplication::applicationDirPath().toStdString() + "/platform_peer", list);
}

// The socket of the one window a test registered.
std::string OnlySocket() {
    // Empty when there is no socket. With several, the last one in directory order wins, and that
    // order is unspecified, so callers register just one window.
    std::string found;
    for (auto& e : fs::directory_iterator(prefix::RuntimeDir()))
        if (e.path().extension() == ".sock") found = e.path().string();
    return found;
}

} // namespace

TEST(Messages, PostIsQueuedAndSendIsSynchronous) {
    test::TempPrefix tp;
    Recorder r;
    EXPECT_TRUE(messages::PostAppMessage(r.sink.get(), 0x8012, 1, -2));
    EXPECT_TRUE(r.got.empty()); // not before the event loop runs
    QCoreApplication::processEvents();
    ASSERT_EQ(r.got.size(), 1u);
    EXPECT_EQ(r.got[0], (Received{0x8012, 1, -2}));

    // The handler's result comes back from the call itself, 21 * 2 = 42, with no turn of the event
    // loop in between.
    messages::AppMessageSink answering(
        [](AppMessageEvent& m) { m.result = static_cast<intptr_t>(m.wParam) * 2; });
    EXPECT_EQ(messages::SendAppMessage(&answering, 0x0464, 21, 0), 42);
    EXPECT_FALSE(messages::PostAppMessage(static_cast<QObject*>(nullptr), 0x8012, 0, 0));
    EXPECT_FALSE(messages::PostAppMessage(messages::Window{}, 0x8012, 0, 0));
}

TEST(Messages, FindsRegisteredWindowsByClassAndTitle) {
    test::TempPrefix tp;
    Recorder live, agent;
    EXPECT_TRUE(messages::RegisterWindow("ZOVALIVE", "Live", live.sink.get()));
    EXPECT_TRUE(messages::RegisterWindow("ZOVA_REMOTE_AGENT", "", agent.sink.get()));
    // Class and title match without regard to case, and a lookup without a title accepts whatever
    // title the window has.
    EXPECT_EQ(messages::FindWindow("zovalive", "LIVE").local, live.sink.get());
    EXPECT_EQ(messages::FindWindow("ZOVALIVE").local, live.sink.get());
    EXPECT_FALSE(messages::FindWindow("ZOVALIVE", "Other"));
    EXPECT_FALSE(messages::FindWindow("ZOVAWatchDog"));

    messages::SetWindowTitle(live.sink.get(), "Other");
    EXPECT_TRUE(messages::FindWindow("ZOVALIVE", "Other"));
    EXPECT_FALSE(messages::FindWindow("ZOVALIVE", "Live"));

    ASSERT_TRUE(messages::PostAppMessage(messages::FindWindow("ZOVA_REMOTE_AGENT"), 0x81F4, 3, 4));
    QCoreApplication::processEvents();
    EXPECT_EQ(agent.got, (std::vector<Received>{{0x81F4, 3, 4}}));

    // A destroyed window is gone from the list and its socket from the runtime folder.
    live.sink.reset();
    // Both sinks have to go before the folder can be free of sockets.
    agent.sink.reset();
    EXPECT_FALSE(messages::FindWindow("ZOVALIVE"));
    EXPECT_EQ(OnlySocket(), "");
}

TEST(Messages, MessageFromAnotherProcessReachesTheWindow) {
    test::TempPrefix tp;
    Recorder r;
    ASSERT_TRUE(messages::RegisterWindow("ZOVA_REMOTE_AGENT", "Agent", r.sink.get()));
    // The peer reads 0xFFFFFFFF as 32 bits and casts it to a signed value, so it arrives as -1 and
    // not as 4294967295.
    EXPECT_EQ(RunPeer({"post", "zova_remote_agent", "0x8191", "7", "0xFFFFFFFF"}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(r.got.size(), size_t(1), 5000);
    EXPECT_EQ(r.got[0], (Received{0x8191, 7, -1}));
    EXPECT_EQ(RunPeer({"post", "NoSuchClass", "0x8191", "0", "0"}), 1);
}

TEST(Messages, MalformedFramesAreIgnored) {
    test::TempPrefix tp;
    Recorder r;
    ASSERT_TRUE(messages::RegisterWindow("ZOVA_REMOTE_AGENT", "", r.sink.get()));
    const QString sock = QString::fromStdString(OnlySocket());
    ASSERT_FALSE(sock.isEmpty());
    // One connection per argument.
    EXPECT_EQ(RunPeer({"raw", sock,
                       "aabbcc",                             // short
                       "100000000100000002000000",           // a system message (0x0010)
                       "000001000000000000000000",           // beyond the message range
                       "1080000001000000020000000102030405", // a frame, then a partial one
                       "",                                   // nothing at all
                       "640400000300000004000000"}),         // a sound frame
              0);
    // Two of the six connections count. The fourth starts with a whole 12-byte frame, 0x8010 with
    // 1 and 2, whose five trailing bytes are dropped; the last gives 0x0464 with 3 and 4.
    QTRY_COMPARE_WITH_TIMEOUT(r.got.size(), size_t(2), 5000);
    // The wait above stops as soon as two messages are in; this pause gives a wrongly accepted
    // third one time to show.
    QTest::qWait(50);
    EXPECT_EQ(r.got, (std::vector<Received>{{0x8010, 1, 2}, {0x0464, 3, 4}}));
}

TEST(Messages, PeerOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs to start a process as another user";
    test::TempPrefix tp;
    Recorder r;
    ASSERT_TRUE(messages::RegisterWindow("ZOVA_REMOTE_AGENT", "", r.sink.get()));
    const std::string sock = OnlySocket();
    // Open the way for the other user, so that only the peer check stands between it and the window.
    fs::permissions(tp.path() / "run", fs::perms::owner_all | fs::perms::others_exec);
    // RuntimeDir puts a loosened folder back to 0700, so it must not be called again until the
    // peer has run. That is why the socket path was taken earlier.
    fs::permissions(prefix::RuntimeDir(), fs::perms::owner_all | fs::perms::others_exec);
    fs::permissions(sock, fs::perms::all);
    // Exit 0 only says that the peer connected and wrote its frame; the refusal shows in what the
    // window receives.
    EXPECT_EQ(RunPeer({"as-user", "65534", QString::fromStdString(sock), "0x8010"}), 0);
    fs::permissions(prefix::RuntimeDir(), fs::perms::owner_all);
    // A frame from our own user still gets through, so the missing 0x8010 is not due to a dead
    // socket.
    EXPECT_EQ(RunPeer({"raw", QString::fromStdString(sock), "640400000300000004000000"}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(r.got.size(), size_t(1), 5000);
    QTest::qWait(50);
    EXPECT_EQ(r.got, (std::vector<Received>{{0x0464, 3, 4}}));
}

TEST(Messages, EntriesOfEndedProcessesAreCleanedUp) {
    test::TempPrefix tp;
    // What a process that crashed leaves behind: a description naming a dead process, and a socket
    // nobody listens on for a living one.
    const fs::path dir = prefix::RuntimeDir();
    // The lines are a marker, the process id, the class and an empty title.
    ASSERT_TRUE(prefix::AtomicWriteFile(dir / "w999999-1.win", "VISTRELWIN1\n999999\nZOVALIVE\n\n"));
    ASSERT_TRUE(prefix::AtomicWriteFile(dir / "w999999-1.sock", ""));
    // Process 1 is alive, so this entry can only be dropped for its socket, which does not exist.
    ASSERT_TRUE(prefix::AtomicWriteFile(dir / "w1-1.win", "VISTRELWIN1\n1\nZOVALIVE\n\n"));
    ASSERT_TRUE(prefix::AtomicWriteFile(dir / "junk.win", "\x01\x02 not a description"));
    // The lookup itself does the cleaning, so it has to come before the file checks.
    EXPECT_FALSE(messages::FindWindow("ZOVALIVE"));
    EXPECT_FALSE(fs::exists(dir / "w999999-1.win"));
    EXPECT_FALSE(fs::exists(dir / "w999999-1.sock"));
    EXPECT_FALSE(fs::exists(dir / "w1-1.win"));
}

TEST(Messages, FramesAreLittleEndian) {
    unsigned char b[messages::kFrameSize];
    messages::EncodeFrame({0x8191, 0x01020304, 0xFFFFFFFE}, b);
    const unsigned char expected[] = {0x91, 0x81, 0, 0, 4, 3, 2, 1, 0xFE, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(0, std::memcmp(b, expected, sizeof b));
    // Decodes the hand-written bytes rather than the encoder's output, so that matching mistakes
    // in both directions cannot cancel out.
    auto f = messages::DecodeFrame(expected);
    EXPECT_EQ(f.msg, 0x8191u);
    EXPECT_EQ(f.wParam, 0x01020304u);
    EXPECT_EQ(f.lParam, 0xFFFFFFFEu);
}

TEST(Messages, VistrelctlPostReachesTheWindow) {
    const QString ctl = QString::fromStdString((test::AppDir() / "vistrelctl").string());
    if (!fs::exists(ctl.toStdString())) GTEST_SKIP() << "vistrelctl is not built";
    test::TempPrefix tp;
    Recorder r;
    ASSERT_TRUE(messages::RegisterWindow("ZOVA_REMOTE_AGENT", "", r.sink.get()));
    auto run = [&](const std::vector<std::string>& args) {
        return test::RunProgram(ctl.toStdString(), args);
    };
    EXPECT_EQ(run({"post", "ZOVA_REMOTE_AGENT", "0x8191", "12"}), 0);
    // 33268 is 0x81F4 in decimal: numbers are accepted in either base, and the last one may be
    // negative. Left out, as in the post before, it arrives as 0.
    EXPECT_EQ(run({"post", "ZOVA_REMOTE_AGENT", "33268", "0x1", "-5"}), 0);
    EXPECT_EQ(run({"post", "ZOVAWatchDog", "0x8191", "1"}), 1);
    QTRY_COMPARE_WITH_TIMEOUT(r.got.size(), size_t(2), 5000);
    EXPECT_EQ(r.got, (std::vector<Received>{{0x8191, 12, 0}, {0x81F4, 1, -5}}));
}
