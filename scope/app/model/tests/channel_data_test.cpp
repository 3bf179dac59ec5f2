// Data access of channels over real waveform objects: file channels loading signal files, and
// plain stages whose header a case shapes (several records, two values per position).

#include "scope/app/model/tests/model_fixture.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {
using namespace vtmodel::test;

// Checks how channels read, write, convert and describe samples, on stages whose header the case
// shapes and on signal files written for it. shaped() fills a stage, attaches a channel and
// refreshes it. A refresh that succeeds leaves the shared lock held, so an Unlock has to follow.
// Samples are read from the stage's own memory, while values such as the record length are
// refreshed after a header change. Further cases cover chains of derived channels, deleted sources
// and threads that compete for the stage lock.
class ChannelData : public ModelTest {
protected:
    // A default channel over a plain stage of `records` x `length` samples, value 100 x record
    // + position, `perPosition` values per position.
    std::unique_ptr<VTChannel> shaped(int32_t records, int64_t length, int16_t perPosition,
                                      int32_t bits = 8) {
        stage_ = std::make_unique<IDirectVelotraceBuffer>();
        EXPECT_NE(stage_->BufferObject(), nullptr);
        EXPECT_TRUE(stage_->AllocateSamples(records, length * perPosition, 0, 1000000));
        VTBufferHeader& h = stage_->Header();
        // The allocation counts single values, the header counts positions: shaped(1, 4, 2)
        // allocates 8 values and then states a length of 4 with 2 values each.
        h.RecordLength = length;
        h.MultiSampleCount = perPosition;
        h.SampleBits = bits;
        // i runs on through all records, and its product is computed in 64 bits. With 10 samples a
        // record, record 1 starts at i = 10 and holds 10 + 100 = 110.
        for (int64_t i = 0; i < int64_t{records} * length * perPosition; ++i)
            h.Data[i] = static_cast<int32_t>(i + 100 * (i / (length * perPosition)));
        auto c = std::make_unique<VTChannel>();
        // The channel gets a plain pointer; the fixture keeps the ownership.
        c->AttachBuffer(stage_.get());
        EXPECT_TRUE(c->RefreshFromBuffer(kLockShared));
        c->Unlock(kLockShared);
        return c;
    }
    // Outlives the channel a case holds as a local, so the attached pointer stays valid. Another
    // call of shaped() replaces the stage.
    std::unique_ptr<IDirectVelotraceBuffer> stage_;
};

TEST_F(ChannelData, GetSampleClampsRecordAndPosition) {
    auto c = shaped(2, 10, 1);
    // Record 0 holds 0..9, record 1 holds 110..119 (100 x record + position + 10).
    struct Row {
        int32_t record;
        int64_t position;
        int32_t value;
    } rows[] = {
        {0, 0, 0},  {0, 9, 9},  {0, 50, 9},    {1, 0, 110},   {3, 2, 112},
        {0, -5, 0}, {-1, 0, 0}, {-1, 15, 115}, {-1, 99, 119}, {-1, -5, 0},
    };
    for (const Row& r : rows) {
        // No row expects -1, so an output left unwritten would show.
        int32_t value = -1;
        ASSERT_EQ(c->GetSample(r.record, r.position, &value), S_OK);
        EXPECT_EQ(value, r.value) << "record " << r.record << " position " << r.position;
    }
}

TEST_F(ChannelData, TwoValuesPerPositionDoubleTheAddressableSpan) {
    auto c = shaped(1, 4, 2);
    int32_t value = 0;
    ASSERT_EQ(c->GetSample(0, 7, &value), S_OK);
    EXPECT_EQ(value, 7);
    ASSERT_EQ(c->GetSample(0, 8, &value), S_OK); // clamped to 2 x 4 - 1
    EXPECT_EQ(value, 7);
    // With a single record, -1 spans the same 8 values, and position 100 becomes 7.
    ASSERT_EQ(c->GetSample(-1, 100, &value), S_OK);
    EXPECT_EQ(value, 7);
    int32_t lo = 0, hi = 0;
    // The end is clamped like a position: 2 to 100 becomes 2 to 7, counted in values and not in
    // pairs.
    ASSERT_EQ(c->GetMinMax(0, 2, 100, &lo, &hi), S_OK);
    EXPECT_EQ(lo, 2);
    EXPECT_EQ(hi, 7);
}

TEST_F(ChannelData, MinMaxMeanAndTheirFailures) {
    auto c = shaped(1, 10, 1);
    int32_t lo = 0, hi = 0, mean = 0;
    // The start -3 becomes 0. The end belongs to the span, since the value at 4 is the maximum.
    ASSERT_EQ(c->GetMinMax(0, -3, 4, &lo, &hi), S_OK);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 4);
    ASSERT_EQ(c->GetMean(0, 2, 2, &mean), S_OK); // first = end: the value at first
    EXPECT_EQ(mean, 2);
    // Here the end is left out, unlike in GetMinMax: four values are averaged, and 1.5 becomes 1.
    ASSERT_EQ(c->GetMean(0, 0, 4, &mean), S_OK); // 0+1+2+3 = 6 / 4
    EXPECT_EQ(mean, 1);
    // Written straight into the stage without a refresh; the channel sees it because it reads the
    // same memory.
    stage_->Header().Data[0] = -7;
    ASSERT_EQ(c->GetMean(0, 0, 2, &mean), S_OK); // -6 / 2 truncates toward zero
    EXPECT_EQ(mean, -3);
    stage_->Header().Data[1] = -8;
    // -7.5 becomes -7, where rounding down would give -8.
    ASSERT_EQ(c->GetMean(0, 0, 2, &mean), S_OK); // -15 / 2
    EXPECT_EQ(mean, -7);

    // Record length 0 with the samples pointer set: every read fails and leaves outputs alone.
    stage_->Header().RecordLength = 0;
    ASSERT_TRUE(c->RefreshFromBuffer(kLockShared));
    c->Unlock(kLockShared);
    ASSERT_NE(c->Samples(), nullptr);
    // Every output starts at 42, so the sum of 168 below shows that the failing calls wrote
    // nothing.
    lo = hi = mean = 42;
    int32_t value = 42;
    EXPECT_EQ(c->GetMinMax(0, 0, 5, &lo, &hi), E_FAIL);
    EXPECT_EQ(c->GetMean(0, 0, 5, &mean), E_FAIL);
    EXPECT_EQ(c->GetSample(0, 0, &value), E_FAIL);
    EXPECT_EQ(lo + hi + mean + value, 4 * 42);
    // With no stage attached, reads and writes return an error instead of following a null
    // pointer.
    VTChannel empty;
    EXPECT_EQ(empty.GetSample(0, 0, &value), E_FAIL);
    EXPECT_EQ(empty.PutSample(0, 0, 1), E_FAIL);
}

TEST_F(ChannelData, PutSampleBoundsAndClamping) {
    auto c = shaped(2, 10, 1, 8);
    // Positions are refused here where GetSample clamps them; only the value is clamped, for 8
    // bits to -128 through 128. index is the place in the whole buffer: record 1, position 9 is
    // 19. Record -1 takes that index directly, so 19 is the last one accepted and 20 fails.
    struct Row {
        int32_t record;
        int64_t position;
        int32_t value;
        HRESULT result;
        int64_t index;
        int32_t stored;
    } rows[] = {
        {0, 3, 1000, S_OK, 3, 128}, {0, 3, -1000, S_OK, 3, -128}, {1, 9, 5, S_OK, 19, 5},
        {-1, 19, 77, S_OK, 19, 77}, {-1, 20, 1, E_FAIL, 0, 0},    {2, 0, 1, E_FAIL, 0, 0},
        {0, 10, 1, E_FAIL, 0, 0},   {0, -1, 1, E_FAIL, 0, 0},     {-2, 0, 1, E_FAIL, 0, 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(c->PutSample(r.record, r.position, r.value), r.result)
            << "record " << r.record << " position " << r.position;
        // index and stored are mere fillers in the failing rows and must not be compared.
        if (r.result == S_OK) {
            EXPECT_EQ(stage_->Header().Data[r.index], r.stored) << r.value;
        }
    }
}

// A capture thread changes the stage under its exclusive lock; the answer comes once it
// lets go, with the length it left, not one it passed through.
TEST_F(ChannelData, HasDataWaitsForTheFillThatHoldsTheStage) {
    auto c = shaped(1, 10, 1);
    // Taken before the reader starts, so HasData cannot get in ahead of the fill.
    ASSERT_TRUE(stage_->Lock(kLockExclusive, zarn::sync::kInfinite));
    stage_->Header().RecordLength = 0;
    // Atomic because this thread reads it while the reader may be writing. hasData can be a plain
    // bool, as it is read only after the join.
    std::atomic<bool> answered{false};
    bool hasData = false;
    std::thread reader([&] {
        hasData = c->HasData();
        answered = true;
    });
    // Gives the reader time to reach the lock. A slow reader cannot make the check fail wrongly,
    // it only makes it weaker.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Must not be a fatal assertion: returning here would destroy a joinable thread, which
    // terminates the program.
    EXPECT_FALSE(answered) << "answered while the fill held the stage";
    // Restored before the unlock, so a reader that waited finds 10 samples and answers true.
    stage_->Header().RecordLength = 10;
    stage_->Unlock(kLockExclusive);
    reader.join();
    EXPECT_TRUE(hasData);
}

// The window keeps asking while a capture thread refills the stage again and again.
TEST_F(ChannelData, HasDataWhileFillsRun) {
    auto c = shaped(1, 10, 1);
    std::atomic<bool> filling{true};
    std::thread capture([&] {
        for (int fill = 0; fill < 200; ++fill) {
            if (!stage_->Lock(kLockExclusive, zarn::sync::kInfinite)) {
                // Reports without leaving the thread function by itself; the break then still
                // reaches the line that clears filling, without which the loop outside would never
                // end.
                ADD_FAILURE() << "fill " << fill << " did not get the stage";
                break;
            }
            // A fill passes through an empty stage on its way to the new length.
            stage_->Header().RecordLength = 0;
            // Even fills leave 10 samples and odd ones none. The last fill is 199, so the stage
            // ends up empty.
            stage_->Header().RecordLength = fill % 2 == 0 ? 10 : 0;
            stage_->Unlock(kLockExclusive);
        }
        filling = false;
    });
    int answers = 0;
    // Asks without a pause, so that questions fall before, between and during the fills.
    while (filling) {
        (void)c->HasData();
        ++answers;
    }
    capture.join();
    EXPECT_GT(answers, 0);
    EXPECT_FALSE(c->HasData()) << "the last fill left no data";
}

TEST_F(ChannelData, AFileChannelReadsTheSignalFile) {
    // 3 records of 8 samples, 2 before the trigger, 1 us apart.
    const std::string path =
        writeSignal("run.sig", 3, 8, 2, [](LONG r, LONGLONG i) { return int32_t(r * 10 + i); });
    // The name is passed in quotes, and GetFileName returns it without them.
    VTChannel c(nullptr, "\"" + path + "\"", nullptr);
    ASSERT_TRUE(c.HasData());
    EXPECT_EQ(c.Type, kChannelFile);
    EXPECT_EQ(c.ImageIndex, 8);
    EXPECT_EQ(c.GetFileName(), path);
    EXPECT_EQ(c.GetDisplayNumber(), 1);
    // The lock is held until the end of the case, so all the checks see one state of the stage.
    ASSERT_TRUE(c.RefreshFromBuffer(kLockShared));
    EXPECT_EQ(c.RecordLength(), 8);
    EXPECT_EQ(c.RecordCountField(), 3u);
    EXPECT_EQ(c.GetStartAddress(), 2);
    EXPECT_NEAR(c.SamplePeriod(), 1e-6, 1e-15);
    int32_t value = 0;
    // The file holds 10 x record + position, here 2 x 10 + 7.
    ASSERT_EQ(c.GetSample(2, 7, &value), S_OK);
    EXPECT_EQ(value, 27);
    // Record 5 becomes 2 and position -1 becomes 0, which gives 20.
    ASSERT_EQ(c.GetSample(5, -1, &value), S_OK);
    EXPECT_EQ(value, 20);
    // Over all records, index 9 is record 1, position 1, because each record has 8 samples.
    ASSERT_EQ(c.GetSample(-1, 9, &value), S_OK);
    EXPECT_EQ(value, 11);
    // Times: address 2 is the trigger; before the data counts as address 0.
    EXPECT_EQ(c.TimeToSample(0), 2);
    // 3.5 periods after address 2 is 5.5, which is cut to 5.
    EXPECT_EQ(c.TimeToSample(3.5e-6), 5);
    EXPECT_EQ(c.TimeToSample(-1e-6), 1);
    EXPECT_EQ(c.TimeToSample(-5e-6), 0);
    // One second lies a million samples on, so the last address, 7, is returned.
    EXPECT_EQ(c.TimeToAddressClamped(1.0), 7);
    EXPECT_NEAR(c.AddressToTime(0), -2e-6, 1e-12);
    // Only the samples from the trigger on count: 8 less the 2 before it.
    EXPECT_EQ(c.GetDataLength(), 6);
    EXPECT_EQ(c.FormatDescription(true), "run.sig");
    EXPECT_EQ(c.FormatDescription(false), "run.sig\n\"bench run\"\n12 bits\n8 samples\n3 records");
    EXPECT_EQ(c.FormatInputRange(), "2.000 V pk-pk");
    // The reference levels of the range the buffer keeps for a cookie; none for another.
    const std::string mid = c.FormatWfpReference(2, 0);
    EXPECT_EQ(mid.rfind("Mid: 50%,\n", 0), 0u) << mid;
    EXPECT_EQ(mid.back(), 'V') << mid;
    EXPECT_EQ(c.FormatWfpReference(3, 77), "High: ");
    EXPECT_EQ(c.FormatSampleRate(), "1.00 MHz");
    c.Unlock(kLockShared);
}

TEST_F(ChannelData, UnitsAndTextsOfTheHeader) {
    auto c = shaped(1, 4, 1);
    VTBufferHeader& h = stage_->Header();
    h.InputRangeMv = 2000;
    h.Resolution = -8192;
    h.DcOffsetMv = 0;
    ASSERT_TRUE(c->RefreshFromBuffer(kLockShared));
    c->Unlock(kLockShared);
    // 2000 mV peak to peak is 1 V to either side, or 1000000 microvolts. 8192 x 1000000 / -8192
    // gives -1000000; the negative resolution turns the sign.
    EXPECT_EQ(c->SampleToUnits(8192), -1000000);
    // The largest sample gives about -262 billion, far outside 32 bits, so the conversion has to
    // be done in 64.
    EXPECT_EQ(
        c->SampleToUnits(std::numeric_limits<int32_t>::max()),
        -static_cast<int64_t>((__int128)std::numeric_limits<int32_t>::max() * 1000000 / 8192));
    h.Resolution = 0; // counts as 1
    ASSERT_TRUE(c->RefreshFromBuffer(kLockShared));
    c->Unlock(kLockShared);
    // 2 x 1000000 / 1; taking 0 as 1 avoids a division by zero.
    EXPECT_EQ(c->SampleToUnits(2), 2000000);

    // From 1000 mV on the text changes to volts with three decimals.
    struct RangeRow {
        uint32_t mv;
        const char* text;
    } ranges[] = {{999, "999 mV pk-pk"}, {1000, "1.000 V pk-pk"}, {10000, "10.000 V pk-pk"}};
    for (const RangeRow& r : ranges) {
        h.InputRangeMv = r.mv;
        EXPECT_EQ(c->FormatInputRange(), r.text);
    }
    // 5 March 2009, 14:07:30.
    h.TriggerDateTime = ((2009u - 1980) << 25 | 3u << 21 | 5u << 16) | (14u << 11 | 7u << 5 | 15u);
    EXPECT_EQ(c->FormatTriggerDateTime(3), "05/03/2009 14:07:30");
    // Bit 0x01 asks for the time and 0x02 for the date; 0x80 drops the seconds.
    EXPECT_EQ(c->FormatTriggerDateTime(0x83), "05/03/2009 14:07");
    EXPECT_EQ(c->FormatTriggerDateTime(1), "14:07:30");
    EXPECT_EQ(c->FormatTriggerDateTime(0), "");
    h.TriggerDateTime = 0;
    EXPECT_EQ(c->FormatTriggerDateTime(3), "Not even once !");

    // The rate is 10^12 divided by the period in picoseconds: 4000 gives 250 MHz and 25000000
    // gives 40 kHz. A period of 2 s, half a hertz, yields only the word. 0 reads like a period of
    // 1 ps, 1000 GHz.
    struct RateRow {
        int64_t periodPs;
        const char* text;
    } rates[] = {{4000, "250 MHz"},     {2000000000000, "Rate"}, {500, "2.00 GHz"},
                 {1000000, "1.00 MHz"}, {25000000, "40.0 kHz"},  {0, "1000.00 GHz"}};
    for (const RateRow& r : rates) {
        h.SamplePeriodPs = r.periodPs;
        ASSERT_TRUE(c->RefreshFromBuffer(kLockShared));
        c->Unlock(kLockShared);
        EXPECT_EQ(c->FormatSampleRate(), r.text) << r.periodPs;
    }
    h.SamplePeriodPs = 0; // a period of 0 gives address 0
    ASSERT_TRUE(c->RefreshFromBuffer(kLockShared));
    c->Unlock(kLockShared);
    EXPECT_EQ(c->TimeToSample(1.0), 0);
}

TEST_F(ChannelData, NumberingColoursAndDescriptions) {
    VTChannel c;
    c.SetNumber(7);
    EXPECT_EQ(c.GetName(), "Ch 07");
    // Number 7 has the screen colour of number 1, and 0 that of 6. The print colours follow
    // another pattern: 6 prints like 2, while 7 and 1 differ.
    EXPECT_EQ(c.GetColor(), 0x51EEEAu);
    EXPECT_EQ(c.GetPrintColor(), 0x000080u);
    struct Row {
        int32_t n;
        uint32_t colour, print;
    } rows[] = {{1, 0x51EEEA, 0x800000},
                {2, 0x00FF00, 0x008000},
                {6, 0xFF00FF, 0x008000},
                {0, 0xFF00FF, 0x800080}};
    for (const Row& r : rows) {
        EXPECT_EQ(VTChannel::DefaultColour(r.n), r.colour) << r.n;
        EXPECT_EQ(VTChannel::DefaultPrintColour(r.n), r.print) << r.n;
    }
    c.SetColor(0x123456, false);
    // SetColor keeps the colour it replaces, here the default of number 7.
    EXPECT_EQ(c.PreviousColour(), 0x51EEEAu);
    EXPECT_EQ(c.FormatDescription(false), "Unknown");
    EXPECT_FALSE(c.IsAvailable());
}

TEST_F(ChannelData, DerivedChannelsDependOnTheirSourcesAndForgetDeletedOnes) {
    const std::string path =
        writeSignal("a.sig", 1, 16, 0, [](LONG, LONGLONG i) { return int32_t(i); });
    auto a = std::make_unique<VTChannel>(nullptr, path, nullptr);
    auto b = std::make_unique<VTChannel>(nullptr, path, nullptr);
    a->SetNumber(1);
    b->SetNumber(2);
    // Declared after a and b, so at the end of the case the derived channels are destroyed before
    // a source that still exists.
    VTChannel sum(a.get(), nullptr, 1, b.get());
    VTChannel derivative(&sum, nullptr, 5, b.get()); // one operand: source 2 is dropped
    VTChannel sub(&derivative, nullptr, nullptr, nullptr);
    // Dependence follows the whole chain and includes the channel itself. derivative has dropped b
    // as its own source but still depends on it through sum. The relation runs one way: a does not
    // depend on sum.
    struct Row {
        const VTChannel* of;
        const VTChannel* other;
        bool depends;
    } rows[] = {{&sum, a.get(), true},        {&sum, b.get(), true},  {&derivative, a.get(), true},
                {&derivative, b.get(), true}, {&sub, a.get(), true},  {&sub, &sum, true},
                {&sub, &sub, true},           {a.get(), &sum, false}, {&derivative, &sub, false},
                {a.get(), b.get(), false}};
    for (const Row& r : rows)
        EXPECT_EQ(r.of->DependsOn(r.other), r.depends);
    EXPECT_EQ(derivative.Source2(), nullptr);
    EXPECT_EQ(derivative.GetEngUnits(), "Un");
    EXPECT_EQ(sum.FormatDescription(false), "Ch 01 + Ch 02");
    EXPECT_EQ(derivative.FormatDescription(false), "Derivative of ");
    EXPECT_EQ(sub.FormatDescription(false), "Subset of the ");
    EXPECT_TRUE(sum.IsAvailable());
    EXPECT_TRUE(sub.IsAvailable());

    b.reset(); // the source is gone: its channels are no longer available
    // Losing one of two sources is enough. It carries down the chain to sub, while the link from
    // sum to a remains.
    EXPECT_FALSE(sum.IsAvailable());
    EXPECT_TRUE(sum.DependsOn(a.get()));
    EXPECT_FALSE(sub.IsAvailable());
    // No object lives at this address, so DependsOn may only compare the pointer and never follow
    // it.
    EXPECT_FALSE(sub.DependsOn(reinterpret_cast<const VTChannel*>(0x10)));
}

TEST_F(ChannelData, ASourceDeletedWhileItsDerivedChannelsComputeIsLetGoFirst) {
    // A derived stage's consumer thread starts with a pass over its sources at once; a source
    // deleted during that pass must not be touched by it afterwards.
    const std::string path =
        writeSignal("a.sig", 1, 4096, 0, [](LONG, LONGLONG i) { return int32_t(i % 100); });
    for (int round = 0; round < 40; ++round) {
        auto a = std::make_unique<VTChannel>(nullptr, path, nullptr);
        auto b = std::make_unique<VTChannel>(nullptr, path, nullptr);
        a->SetNumber(1);
        b->SetNumber(2);
        VTChannel sum(a.get(), nullptr, 1, b.get());
        VTChannel sub(&sum, nullptr, nullptr, nullptr);
        // Delays of 0 to 700 microseconds, each used in five of the 40 rounds, let the deletion
        // fall at different points of the pass.
        std::this_thread::sleep_for(std::chrono::microseconds(100 * (round % 8)));
        b.reset();
        EXPECT_FALSE(sum.IsAvailable());
        // Now both sources are gone while sum and sub still live; the end of the round destroys
        // those two without them.
        a.reset();
    }
}

// The constructor does not throw for a missing file. The channel just has no records, and its
// availability depends on the name, not on the data.
TEST_F(ChannelData, AnUnreadableFileLeavesAChannelWithoutData) {
    VTChannel c(nullptr, (dir_ / "missing.sig").string(), nullptr);
    EXPECT_FALSE(c.HasData());
    EXPECT_EQ(c.RecordCountField(), 0u);
    int32_t value = 0;
    EXPECT_EQ(c.GetSample(0, 0, &value), E_FAIL);
    EXPECT_TRUE(c.IsAvailable()); // a file name is set
}

} // namespace

namespace {
using namespace vtmodel::test;

TEST_F(ModelTest, TheStageLockSharesReadersAndRefusesAStoppedStage) {
    IDirectVelotraceBuffer stage;
    // Mode 0 asks for no lock, so both calls succeed and nothing is held afterwards.
    EXPECT_TRUE(stage.Lock(0, 0));
    EXPECT_TRUE(stage.Unlock(0));
    ASSERT_TRUE(stage.Lock(kLockShared, 0));
    ASSERT_TRUE(stage.Lock(kLockShared, 0));
    // A timeout of 0 makes the attempt fail at once instead of waiting for the readers.
    EXPECT_FALSE(stage.Lock(kLockExclusive, 0)); // readers hold it
    EXPECT_TRUE(stage.Unlock(kLockShared));
    EXPECT_FALSE(stage.Lock(kLockExclusive, 0)); // one reader is left
    EXPECT_TRUE(stage.Unlock(kLockShared));
    ASSERT_TRUE(stage.Lock(kLockExclusive, 0));
    bool readerGotIn = true; // another thread's reader waits for the writer
    // The reader gives up after 50 ms, so the join cannot hang. readerGotIn starts out true, so
    // only a refused lock passes the check.
    std::thread([&] { readerGotIn = stage.Lock(kLockShared, 50); }).join();
    EXPECT_FALSE(readerGotIn);
    EXPECT_TRUE(stage.Unlock(kLockExclusive));
    // A request with the same key changes nothing; the done event stays set.
    zarn::sync::Event& done = stage.RequestData(1, 1);
    EXPECT_TRUE(done.isSet());
    EXPECT_EQ(&stage.RequestData(1, 1), &done);
    VTChannel channel;
    channel.AttachBuffer(&stage);
    stage.StopWorker();
    // No one holds the stage at this point; the refusal comes from StopWorker alone.
    EXPECT_FALSE(stage.Lock(kLockShared, 0));
    EXPECT_FALSE(channel.RefreshFromBuffer(kLockShared));
    EXPECT_FALSE(channel.WaitRefreshFromBuffer()); // gives up on a stopping stage
    // Both directions of the link are cut, the stage's to the channel and the channel's to the
    // stage, before the two locals are destroyed.
    stage.SetChannel(nullptr);
    channel.AttachBuffer(nullptr);
}

} // namespace
