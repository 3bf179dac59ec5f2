// Two fake libraries with 2 and 3 systems behind the dispatcher: the table, the mapping of
// lookup handles and the classes of forwarded entries.
#include "middle/qxdisp/qxdisp.h"
#include "middle/qxdisp/tests/dispatcher_fixture.h"

#include <gtest/gtest.h>
#include <memory>
#include <stdlib.h>

namespace qxdisp::test {
namespace {

// The five systems are bound to this and the next four values, up to 0x2000F.
constexpr int32_t kFirstLookup = 0x2000B;

// Gives each test a freshly loaded dispatcher with both libraries behind it and all five systems
// bound, plus direct access to its section and to each library's record of calls.
class QxDispForwarding : public QxDispTest {
protected:
    // The base class empties the registry, so it must run before the drivers are listed, and the
    // list must exist before the dispatcher loads. The section and the boards are opened last,
    // once the dispatcher has created and loaded them.
    void SetUp() override {
        QxDispTest::SetUp();
        setDrivers({{"QxFakeA.dll", 1}, {"QxFakeB.dll", 2}});
        dispatcher_ = std::make_unique<DispatcherLibrary>();
        ASSERT_TRUE(dispatcher_->loaded());
        count_ = dispatcher_->countAndBind(0, kFirstLookup);
        section_ = mapDispatcherSection();
        ASSERT_TRUE(section_.existed());
        a_ = std::make_unique<FakeBoard>("libQxFakeA.so");
        b_ = std::make_unique<FakeBoard>("libQxFakeB.so");
    }

    // Uses EXPECT because an ASSERT cannot return from a function that has a result; the missing
    // name is thus reported before the caller uses the pointer.
    template <typename Fn> Fn* entry(const char* name) const {
        Fn* fn = dispatcher_->entry<Fn>(name);
        EXPECT_NE(fn, nullptr) << name;
        return fn;
    }
    // Writable, so a test can clear LastStatus and prove that the next call sets it.
    DispSharedMemory& shared() const { return *section_.as<DispSharedMemory>(); }
    int32_t lastStatus() const { return shared().LastStatus; }

    int32_t count(uint32_t mode, uint16_t* found) const {
        return entry<QxDrvGetAcquisitionSystemCountFn>("QxDrvGetAcquisitionSystemCount")(mode,
                                                                                         found);
    }
    // The null record is harmless because the fakes note the pointer and do not follow it.
    int32_t getParams(uint32_t h) const {
        return entry<QxDrvGetParamsFn>("QxDrvGetParams")(h, 6, nullptr);
    }
    // Ties a lookup handle to the system with this driver handle. The tests expect 1 on success
    // and -6 for an unknown driver handle.
    int32_t rebind(int32_t driverHandle, int32_t lookup) const {
        return entry<decltype(QxDrvUpdateLookupTable)>("QxDrvUpdateLookupTable")(driverHandle,
                                                                                 lookup);
    }

    // Members are destroyed in reverse order, so the board handles and the section are released
    // before the dispatcher.
    std::unique_ptr<DispatcherLibrary> dispatcher_;
    qxshared::SharedSection section_;
    std::unique_ptr<FakeBoard> a_;
    std::unique_ptr<FakeBoard> b_;
    uint16_t count_ = 0;
};

TEST_F(QxDispForwarding, CountsEverySystemAndHandsOutTheirHandles) {
    EXPECT_EQ(count_, 5);
    EXPECT_EQ(shared().SystemCount, 5);
    // A's systems come first because A has the lower load order; each library numbers from its own
    // base, 0x1000 and 0x2000.
    const int32_t driverHandles[] = {0x1001, 0x1002, 0x2001, 0x2002, 0x2003};
    int32_t handles[50] = {};
    ASSERT_EQ(entry<QxDrvGetAcquisitionSystemHandlesFn>("QxDrvGetAcquisitionSystemHandles")(
                  handles, sizeof(handles)),
              5);
    // The Dbg entry lists the lookup handles bound in SetUp, in the same order as the driver
    // handles.
    int32_t lookups[50] = {};
    ASSERT_EQ(entry<decltype(QxDrvGetAcquisitionSystemHandlesDbg)>(
                  "QxDrvGetAcquisitionSystemHandlesDbg")(lookups, sizeof(lookups)),
              5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(handles[i], driverHandles[i]) << i;
        EXPECT_EQ(lookups[i], kFirstLookup + i) << i;
        EXPECT_EQ(boundedName(shared().Systems[i].DriverName),
                  i < 2 ? "QxFakeA.dll" : "QxFakeB.dll");
    }

    // A 4-byte buffer takes one handle, whatever the count.
    int32_t one[2] = {0, 0};
    EXPECT_EQ(entry<QxDrvGetAcquisitionSystemHandlesFn>("QxDrvGetAcquisitionSystemHandles")(one, 4),
              1);
    EXPECT_EQ(one[0], 0x1001);
    EXPECT_EQ(one[1], 0);

    // Each library's count entry is asked twice per rebuild, with the full mode.
    uint16_t found = 0;
    EXPECT_EQ(count(0x30000, &found), 1);
    EXPECT_EQ(std::string(a_->lastCall().entry), "QxDrvGetAcquisitionSystemCount");
    EXPECT_EQ(a_->lastCall().args[0], 0x30000u);
}

TEST_F(QxDispForwarding, EachCallReachesTheRightLibraryWithItsDriverHandle) {
    struct Case {
        int32_t lookup;
        const FakeBoard* library;
        const char* tag;
        uint32_t driverHandle;
    };
    // Covers both of A's systems and the first and last of B's. Offset 4 is the fifth system, B's
    // third, hence 0x2003.
    const Case cases[] = {
        {kFirstLookup, a_.get(), "A", 0x1001},
        {kFirstLookup + 1, a_.get(), "A", 0x1002},
        {kFirstLookup + 2, b_.get(), "B", 0x2001},
        {kFirstLookup + 4, b_.get(), "B", 0x2003},
    };
    // Only its address matters: it must arrive unchanged as the record and as the transfer buffer.
    int marker = 0;
    for (const Case& c : cases) {
        const auto h = static_cast<uint32_t>(c.lookup);
        EXPECT_EQ(entry<QxDrvValidateParamsFn>("QxDrvValidateParams")(h, 4, 1, &marker), 1);
        QxFakeCall call = c.library->lastCall();
        EXPECT_STREQ(call.entry, "QxDrvValidateParams") << c.lookup;
        EXPECT_STREQ(call.library, c.tag);
        EXPECT_EQ(call.handle, c.driverHandle);
        EXPECT_EQ(call.args[0], 4u);
        EXPECT_EQ(call.args[1], 1u);
        EXPECT_EQ(call.args[2], reinterpret_cast<uintptr_t>(&marker));

        // The transfer request travels by value, whole.
        QXTRANSFERREQUEST request{};
        // Every field has a different value, so swapped or truncated fields would show up in the
        // recorded arguments.
        request.Channel = 3;
        request.Segment = 7;
        request.StartAddress = -100;
        request.Length = 4096;
        request.Buffer = &marker;
        QXTRANSFERRESULT result{};
        EXPECT_EQ(entry<QxDrvTransferDataFn>("QxDrvTransferData")(h, request, &result), 1);
        call = c.library->lastCall();
        EXPECT_STREQ(call.entry, "QxDrvTransferData");
        EXPECT_EQ(call.handle, c.driverHandle);
        EXPECT_EQ(call.args[0], 3u);
        EXPECT_EQ(call.args[1], 7u);
        // The fake sign-extended the address when widening it, so the cast back gives -100 again.
        EXPECT_EQ(static_cast<int64_t>(call.args[2]), -100);
        EXPECT_EQ(call.args[3], 4096u);
        EXPECT_EQ(call.args[4], reinterpret_cast<uintptr_t>(&marker));
        EXPECT_EQ(call.args[5], reinterpret_cast<uintptr_t>(&result));
    }
}

TEST_F(QxDispForwarding, TheLastStatusIsTheLatestForwardedAnswer) {
    // Offset 2 is B's first system. Its error must reach the caller and the shared status, and A's
    // later success must then replace it.
    b_->setAnswer("QxDrvGetParams", -23);
    EXPECT_EQ(getParams(kFirstLookup + 2), -23);
    EXPECT_EQ(lastStatus(), -23);
    EXPECT_EQ(getParams(kFirstLookup), 1);
    EXPECT_EQ(lastStatus(), 1);

    // Unknown lookup handle and unknown driver handle.
    EXPECT_EQ(getParams(0x12345), -6);
    EXPECT_EQ(lastStatus(), -6);
    // The status is already -6 from the call before, so it is cleared to show that the failed
    // rebind writes it too.
    shared().LastStatus = 0;
    EXPECT_EQ(rebind(0x9999, 0x20099), -6);
    EXPECT_EQ(lastStatus(), -6);

    // An entry the library does not export.
    auto* auxIo = entry<QxDrvCfgAuxIoFn>("QxDrvCfgAuxIo");
    // The same entry works for A and gives -45 for B, so support is decided per library, not for
    // the dispatcher as a whole.
    EXPECT_EQ(auxIo(kFirstLookup), 1);
    EXPECT_EQ(auxIo(kFirstLookup + 3), -45);
    EXPECT_EQ(lastStatus(), -45);
    EXPECT_EQ(entry<QxDrvExpertCallFn>("QxDrvExpertCall")(kFirstLookup + 3, nullptr), -45);
}

TEST_F(QxDispForwarding, TheModeWordBlocksTheDataPathOnly) {
    uint16_t found = 0;
    ASSERT_EQ(count(1, &found), 1);
    EXPECT_EQ(shared().ModeWord, 1);
    // Counting rebuilds the table, so the systems need their lookup handles again. Without this
    // the calls below could fail for an unknown handle instead of the mode.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(rebind(shared().Systems[i].DriverHandle, kFirstLookup + i), 1);

    const uint32_t h = kFirstLookup;
    uint32_t status = 0;
    void* buffer = nullptr;
    QXTRANSFERREQUEST request{};
    QXTRANSFERRESULT result{};
    // The calls run while the array is being filled, and the answers are compared afterwards.
    const struct {
        const char* name;
        int32_t answer;
    } blocked[] = {
        {"QxDrvDo", entry<QxDrvDoFn>("QxDrvDo")(h, 2, nullptr)},
        {"QxDrvGetAcquisitionStatus",
         entry<QxDrvGetAcquisitionStatusFn>("QxDrvGetAcquisitionStatus")(h, &status)},
        {"QxDrvTransferData", entry<QxDrvTransferDataFn>("QxDrvTransferData")(h, request, &result)},
        {"QxDrvStmAllocateBuffer",
         entry<QxDrvStmAllocateBufferFn>("QxDrvStmAllocateBuffer")(h, 1, 4096, &buffer)},
        {"QxDrvRegisterEventHandle",
         entry<QxDrvRegisterEventHandleFn>("QxDrvRegisterEventHandle")(h, 0, nullptr)},
    };
    for (const auto& b : blocked)
        EXPECT_EQ(b.answer, -45) << b.name;
    // Parameters and system information still get through in this mode, and the library's record
    // confirms that the latter arrived.
    EXPECT_EQ(getParams(h), 1);
    QXSYSTEMINFO info{};
    EXPECT_EQ(entry<QxDrvGetAcquisitionSystemInfoFn>("QxDrvGetAcquisitionSystemInfo")(h, &info), 1);
    EXPECT_STREQ(a_->lastCall().entry, "QxDrvGetAcquisitionSystemInfo");

    // Only the low 16 bits of the mode count.
    ASSERT_EQ(count(0x10000, &found), 1);
    EXPECT_EQ(shared().ModeWord, 0);
    ASSERT_EQ(rebind(0x1001, kFirstLookup), 1);
    EXPECT_EQ(entry<QxDrvDoFn>("QxDrvDo")(h, 2, nullptr), 1);
    EXPECT_STREQ(a_->lastCall().entry, "QxDrvDo");
}

TEST_F(QxDispForwarding, RemoteEntriesNeedARemoteLookupHandle) {
    // B's first system gets a lookup handle that the remote entries accept. The same entry with
    // kFirstLookup is refused with -45, so the lookup handle decides, not the library behind it.
    ASSERT_EQ(rebind(0x2001, 0xA000D), 1);
    char user[20] = {};
    auto* remoteUser = entry<QxDrvGetRemoteUserFn>("QxDrvGetRemoteUser");
    EXPECT_EQ(remoteUser(0xA000D, user), 1);
    EXPECT_STREQ(b_->lastCall().entry, "QxDrvGetRemoteUser");
    EXPECT_EQ(b_->lastCall().handle, 0x2001u);
    EXPECT_EQ(remoteUser(kFirstLookup, user), -45);
    EXPECT_EQ(lastStatus(), -45);
    uint32_t inUse = 0;
    EXPECT_EQ(entry<QxDrvIsRemoteSystemInUseFn>("QxDrvIsRemoteSystemInUse")(kFirstLookup, &inUse),
              -45);
}

TEST_F(QxDispForwarding, ResourceManagerEntriesAreRefusedToOtherPrograms) {
    // Puts a recognisable value into the last status; finding it afterwards shows that the
    // refusals do not write there.
    b_->setAnswer("QxDrvGetParams", -23);
    ASSERT_EQ(getParams(kFirstLookup + 2), -23);
    // SetUp's count left a call on record, so it is cleared; an empty entry name then proves that
    // nothing was forwarded to A.
    a_->reset();
    EXPECT_EQ(entry<QxDrvOpenSystemForRmFn>("QxDrvOpenSystemForRm")(kFirstLookup), -32767);
    EXPECT_EQ(entry<QxDrvCloseSystemForRmFn>("QxDrvCloseSystemForRm")(kFirstLookup), -32767);
    EXPECT_EQ(lastStatus(), -23);
    EXPECT_STREQ(a_->lastCall().entry, "");
}

TEST_F(QxDispForwarding, AFailingLibraryEmptiesTheTable) {
    const struct {
        const char* variable;
        const char* value;
        int32_t expected;
    } cases[] = {
        {"QXFAKE_B_COUNT", "-63", -63}, // invalid firmware: every library is still asked
        {"QXFAKE_A_COUNT", "-63", -63},
        {"QXFAKE_B_COUNT", "-9", -9}, // another error is passed on as it is
    };
    for (const auto& c : cases) {
        ::setenv(c.variable, c.value, 1);
        // Clears the calls of the previous round, so B's recorded count call must come from this
        // one. That matters when A fails, as it shows that B is still asked.
        a_->reset();
        b_->reset();
        // Neither 0 nor a real count, so reading 0 afterwards proves that the failing call wrote
        // it.
        uint16_t found = 77;
        EXPECT_EQ(count(0, &found), c.expected) << c.variable << "=" << c.value;
        EXPECT_EQ(found, 0);
        EXPECT_EQ(shared().SystemCount, 0);
        EXPECT_STREQ(b_->lastCall().entry, "QxDrvGetAcquisitionSystemCount");
        // A's first system was bound before the failure; -6 shows that its lookup handle no longer
        // leads anywhere.
        EXPECT_EQ(getParams(kFirstLookup), -6);
        ::unsetenv(c.variable);
        // Restores the full table, so the next case also starts with five bound systems.
        ASSERT_EQ(dispatcher_->countAndBind(0, kFirstLookup), 5);
    }
}

TEST_F(QxDispForwarding, TheTableTakesFiftySystemsAndNoMore) {
    ::setenv("QXFAKE_B_SYSTEMS", "49", 1);
    // A's 2 systems and B's 49 make 51, one more than fits; the call still succeeds and reports
    // 50.
    uint16_t found = 0;
    EXPECT_EQ(count(0, &found), 1);
    ::unsetenv("QXFAKE_B_SYSTEMS");
    EXPECT_EQ(found, 50);
    EXPECT_EQ(shared().SystemCount, 50);
    // Index 49 is the 50th system. A takes two places, so this is B's 48th, and B's 49th is
    // dropped.
    EXPECT_EQ(shared().Systems[49].DriverHandle, 0x2000 + 48);
    // The surplus system must not disturb the data kept beside the table: driver count, names, the
    // empty third slot and the attach count.
    EXPECT_EQ(shared().DriverCount, 2);
    EXPECT_EQ(boundedName(shared().DriverNames[0]), "QxFakeA.dll");
    EXPECT_EQ(boundedName(shared().DriverNames[1]), "QxFakeB.dll");
    EXPECT_EQ(shared().DriverNames[2][0], '\0');
    EXPECT_EQ(shared().AttachCount, 1);
}

TEST_F(QxDispForwarding, FirmwareUpdateAsksEveryLibraryThatHasTheEntry) {
    auto* update = entry<QxDrvAutoFirmwareUpdateFn>("QxDrvAutoFirmwareUpdate");
    EXPECT_EQ(update(), 1);
    EXPECT_EQ(lastStatus(), 1);
    ::setenv("QXFAKE_A_FIRMWARE", "-412", 1);
    // The fake reads its variable at each call, so no reload is needed. A's failure becomes both
    // the overall answer and the last status.
    EXPECT_EQ(update(), -412);
    EXPECT_EQ(lastStatus(), -412);
    ::unsetenv("QXFAKE_A_FIRMWARE");
}

TEST_F(QxDispForwarding, StreamingBufferRegistrationIsNotSupported) {
    // Takes no lookup handle, so the refusal does not depend on a system or its library, yet it is
    // still stored as the last status.
    EXPECT_EQ(entry<decltype(QxDrvRegisterStreamingBuffers)>("QxDrvRegisterStreamingBuffers")(),
              -45);
    EXPECT_EQ(lastStatus(), -45);
    // Cleared because the first call left the same -45 behind.
    shared().LastStatus = 0;
    EXPECT_EQ(entry<decltype(QxDrvReleaseStreamingBuffers)>("QxDrvReleaseStreamingBuffers")(), -45);
    EXPECT_EQ(lastStatus(), -45);
}

} // namespace
} // namespace qxdisp::test
