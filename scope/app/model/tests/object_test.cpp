// Run-time classes, dynamic creation and archive extraction of the model objects, the
// application's exceptions and the 1-2-5 stepper.

#include "scope/app/model/channel.h"
#include "scope/app/model/stepped_variable.h"
#include "scope/app/model/trace.h"
#include "scope/app/model/vt_object.h"
#include "scope/app/model/zarn_exception.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

TEST(VTObjectClasses, RunTimeClassTable) {
    // Each row pairs a class record with the name and base record it must report. Records are
    // compared by address, so a second record with the same name would not pass.
    struct Row {
        const CRuntimeClass* c;
        const char* name;
        const CRuntimeClass* base;
    } rows[] = {{RUNTIME_CLASS(VTObject), "VTObject", RUNTIME_CLASS(CObject)},
                {RUNTIME_CLASS(VTChannel), "VTChannel", RUNTIME_CLASS(VTObject)},
                {RUNTIME_CLASS(VTParameter), "VTParameter", RUNTIME_CLASS(VTObject)}};
    for (const Row& r : rows) {
        EXPECT_STREQ(r.c->m_lpszClassName, r.name);
        EXPECT_EQ(r.c->m_wSchema, 0u) << r.name;
        EXPECT_EQ(r.c->m_pBaseClass, r.base) << r.name;
        // Looking up the name must lead back to the very same record, and the object created from
        // that record must report it as its own class.
        EXPECT_EQ(CRuntimeClass::FromName(r.name), r.c) << r.name;
        std::unique_ptr<CObject> made(r.c->CreateObject());
        ASSERT_NE(made, nullptr) << r.name;
        EXPECT_EQ(made->GetRuntimeClass(), r.c) << r.name;
    }
    // A channel made through its class record has had no arguments, so it shows the defaults: no
    // data and the default type and image.
    std::unique_ptr<CObject> channel(RUNTIME_CLASS(VTChannel)->CreateObject());
    auto* c = static_cast<VTChannel*>(channel.get());
    EXPECT_EQ(c->Type, kChannelDefault);
    EXPECT_EQ(c->ImageIndex, 10);
    EXPECT_FALSE(c->HasData());
}

// VTTrace and VTTrigger have no class record of their own and answer with the one of VTObject.
// IsKindOf therefore cannot tell a trace from a trigger; only the channel is recognised as its own
// class.
TEST(VTObjectClasses, TracesCardsAndTriggersAnswerTheRootRecord) {
    VTChannel channel;
    VTTrace trace(&channel, nullptr);
    VTTrigger trigger(nullptr, 1);
    struct Row {
        const CObject* object;
        bool isChannel;
    } rows[] = {{&trace, false}, {&trigger, false}, {&channel, true}};
    for (const Row& r : rows) {
        EXPECT_TRUE(r.object->IsKindOf(RUNTIME_CLASS(VTObject)));
        EXPECT_TRUE(r.object->IsKindOf(RUNTIME_CLASS(CObject)));
        EXPECT_EQ(r.object->IsKindOf(RUNTIME_CLASS(VTChannel)), r.isChannel);
    }
    EXPECT_EQ(trace.GetRuntimeClass(), RUNTIME_CLASS(VTObject));
    EXPECT_EQ(trigger.Reserved, 0);
    // The trace shows the same image as the channel it was built on.
    EXPECT_EQ(trace.ImageIndex, channel.ImageIndex);
}

TEST(VTObjectClasses, ArchiveExtractionChecksTheClass) {
    std::vector<uint8_t> bytes;
    {
        // The storing archive ends with this block, before the bytes are read. The order of
        // writing, parameter then channel, is what the reads below rely on.
        CArchive out(bytes, CArchive::store);
        VTParameter parameter(7);
        out.WriteObject(&parameter);
        VTChannel channel;
        out.WriteObject(&channel);
    }
    CArchive in(bytes, CArchive::load);
    VTChannel* channel = nullptr;
    try {
        in >> channel; // a parameter stands first
        FAIL() << "a parameter was read as a channel";
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::badClass);
    }
    // The failed extraction must leave the caller's pointer as it was, still null, so there is
    // nothing to delete.
    EXPECT_EQ(channel, nullptr);

    // A new archive starts again at the first byte; the first one has already read into the
    // parameter.
    CArchive again(bytes, CArchive::load);
    VTObject* first = nullptr;
    again >> first; // a parameter is a VTObject
    // Extraction creates a new object that belongs to the caller, hence the owning pointers here
    // and below.
    std::unique_ptr<VTObject> owned(first);
    EXPECT_TRUE(first->IsKindOf(RUNTIME_CLASS(VTParameter)));
    again >> channel;
    std::unique_ptr<VTChannel> ownedChannel(channel);
    EXPECT_EQ(channel->GetRuntimeClass(), RUNTIME_CLASS(VTChannel));
    VTObject* beyond = nullptr;
    // Both objects have been read, so a third extraction meets the end of the bytes and must throw
    // instead of returning null.
    EXPECT_THROW(again >> beyond, CArchiveException);
}

TEST(VTObjectClasses, AChannelOwnsItsParametersInOrder) {
    VTChannel channel;
    // The ids are deliberately unsorted: 3, 1, 4 must come back in the order of adding, not by
    // value.
    for (int32_t id : {3, 1, 4})
        channel.AddParameter(id);
    ASSERT_EQ(channel.Parameters.size(), 3u);
    EXPECT_EQ(channel.Parameters[0]->Id, 3);
    EXPECT_EQ(channel.Parameters[2]->Id, 4);
    EXPECT_TRUE(channel.Parameters[1]->IsKindOf(RUNTIME_CLASS(VTParameter)));
    // Destruction deletes each once (the sanitizer runs see a double delete or a leak).
}

TEST(ZarnExceptions, MessagesFromTheTables) {
    // The code picks a text and the arguments fill its %s. Arguments left over are appended
    // without a separator, so a, b, c give "Key a not in collection", the line break and then
    // "bc". With no argument the %s stays visible, and a code without a text, such as 99, yields
    // the arguments alone.
    struct Row {
        int family; // 0 collection, 1 cache, 2 setting
        int32_t code;
        std::vector<std::string> arguments;
        const char* message;
    } rows[] = {
        {0, 10, {"Ch1"}, "Key Ch1 not in collection\n"},
        {0, 11, {"7"}, "Index 7 out of range\n"},
        {0, 12, {"Display"}, "Key Display already in collection\n"},
        {0, 13, {"Cannot find item in collection"}, "Cannot find item in collection"},
        {0, 14, {}, "Unrecognized key Data type\n"},
        {0, 99, {"alone"}, "alone"},
        {0, 10, {}, "Key %s not in collection\n"},
        {0, 10, {"a", "b", "c"}, "Key a not in collection\nbc"},
        {1, 20, {}, "Cache system overflow\n"},
        {1, 24, {}, "Cache is in an inconsistent state\n"},
        {2, 30, {}, "Illegal access to a get/set base class member\n"},
        {2, 31, {"x.ini"}, "Failed to open application settings file x.ini\n"},
        {2, 32, {"Common"}, "VTBaseSetting Parent Common is not a composite setting\n"},
    };
    for (const Row& r : rows) {
        std::unique_ptr<CZarnException> e;
        // The family decides which exception class, and so which set of texts, the code is looked
        // up in.
        if (r.family == 0)
            e = std::make_unique<CZarnCollectionException>(r.code, r.arguments);
        else if (r.family == 1)
            e = std::make_unique<CZarnCacheException>(r.code, r.arguments);
        else
            e = std::make_unique<CZarnSettingException>(r.code, r.arguments);
        EXPECT_EQ(e->GetCode(), r.code);
        EXPECT_EQ(e->GetMessage(), r.message) << "code " << r.code;
    }
    try {
        throw CZarnCollectionException(10, {"Ch2"});
    } catch (const CZarnException& e) {
        // Copying into the base class cuts off the derived part, so the message must live in the
        // base to survive.
        CZarnException copy(e);
        EXPECT_EQ(copy.GetMessage(), "Key Ch2 not in collection\n");
    }
}

TEST(SteppedVariable, ValuesAndTexts) {
    // The value is 1, 2 or 5 (position 0, 1, 2) times ten to the power of 12 - index, so a higher
    // index means a smaller value. Index 14, position 2 is 5 * 10^-2 = 0.05, printed as "50 m".
    struct Row {
        int32_t index, position;
        float value;
        const char* text;
    } rows[] = {
        {12, 0, 1.0f, "1 "},   {13, 0, 0.1f, "100 m"}, {14, 2, 0.05f, "50 m"},
        {0, 2, 5e12f, "5 T"},  {24, 0, 1e-12f, "1 p"}, {18, 2, 5e-6f, "5 <"},
        {11, 1, 20.0f, "20 "}, {9, 0, 1000.0f, "1 k"},
    };
    for (const Row& r : rows) {
        VTSteppedVariable v(12);
        v.SetStep(r.index, r.position);
        EXPECT_FLOAT_EQ(v.GetValue(), r.value) << r.index << "/" << r.position;
        EXPECT_EQ(v.GetText(), r.text) << r.index << "/" << r.position;
    }
    // Index 0, position 2 is the largest step, 5e12, so stepping up changes nothing. The lower
    // end, index 24 with position 0, holds in the same way.
    VTSteppedVariable top(0);
    top.SetStep(0, 2);
    top.StepUp();
    EXPECT_EQ(top.GetIndex(), 0);
    EXPECT_EQ(top.GetPosition(), 2);
    VTSteppedVariable bottom(30); // held at the highest index
    EXPECT_EQ(bottom.GetIndex(), 24);
    bottom.StepDown();
    EXPECT_EQ(bottom.GetIndex(), 24);
    EXPECT_EQ(bottom.GetPosition(), 0);
    // A start index below the range is raised to 0, as one above it is lowered to 24.
    EXPECT_EQ(VTSteppedVariable(-3).GetIndex(), 0);
    // A multiplier past tera keeps the prefix "T" and prints the larger number.
    VTSteppedVariable large(0);
    large.SetStep(0, 2);
    EXPECT_EQ(large.GetText(1000), "5000 T");
}

// Values between two steps are rounded up: 3 becomes 5 (index 12, position 2), and 0.0011 becomes
// 0.002 (index 15, position 1). A value that is itself a step, such as 2, stays there.
TEST(SteppedVariable, SetValueTakesTheSmallestStepNotBelow) {
    struct Row {
        float x;
        int32_t index, position;
    } rows[] = {{5e-6f, 18, 2}, {3, 12, 2}, {2, 12, 1}, {1, 12, 0}, {0.0011f, 15, 1}};
    for (const Row& r : rows) {
        VTSteppedVariable v(12);
        v.SetValue(r.x);
        EXPECT_EQ(v.GetIndex(), r.index) << r.x;
        EXPECT_EQ(v.GetPosition(), r.position) << r.x;
    }
    VTSteppedVariable v(12);
    // 1e13 lies above the largest step, 5e12, so no step qualifies and the variable keeps its
    // previous 1.
    v.SetValue(1e13f);
    EXPECT_EQ(v.GetIndex(), 12);
    EXPECT_FLOAT_EQ(v.GetValue(), 1.0f);
    v.StepUp();
    EXPECT_FLOAT_EQ(v.GetValue(), 2.0f);
    // From 2 the steps go to 5 and then 10, where the index drops from 12 to 11 and the position
    // returns to 0. One step down crosses the same border back to 5.
    v.StepUp();
    v.StepUp();
    EXPECT_FLOAT_EQ(v.GetValue(), 10.0f);
    v.StepDown();
    EXPECT_FLOAT_EQ(v.GetValue(), 5.0f);
}

} // namespace
