// The typed setting values: their stored text forms and read-back on a real setup file, the
// unset values and flags, and the errors of a misused tree.
#include "platform/profile/profile.h"
#include "scope/app/model/tests/setting_fixture.h"

#include <functional>
#include <limits>

namespace vtmodel::test {
namespace {

using Declare = std::function<VTBaseSettingValue*(VTBaseSettingValue* group)>;
using Use = std::function<void(VTBaseSettingValue& value)>;

// One row drives the whole round trip. The declare function is called anew for each tree, so the
// value that is checked is never the object that was set. The stored text is compared exactly, and
// the check reads through the base class getters.
struct TextForm {
    const char* what;
    Declare declare;
    Use set;
    const char* stored;
    Use check; // on a value declared again and loaded
};

// Written in fixed notation this number needs 309 digits before the point, which is why its row in
// the table expects exponent form while the smaller doubles expect plain digits.
constexpr double kMax = std::numeric_limits<double>::max();

// Turns a getter with an output parameter into an expression usable inside EXPECT_EQ. T is deduced
// from the member pointer, so passing &B::GetShort yields an int16-sized result without naming the
// type. An exception from a getter of the wrong type passes straight through.
template <typename T>
T Get(const VTBaseSettingValue& v, void (VTBaseSettingValue::*get)(T&) const) {
    // Value-initialised, so a getter that wrote nothing would be compared as zero or empty text
    // and not as a random value.
    T out{};
    (v.*get)(out);
    return out;
}

const std::vector<TextForm>& TextForms() {
    using B = VTBaseSettingValue;
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid. The lambdas capture nothing and can therefore be called at any later time.
    static const std::vector<TextForm> forms = {
        {"string", [](B* g) { return new VTStringSettingValue(g, "Name", "none"); },
         [](B& v) { v.SetString("Channel A"); }, "Channel A",
         [](B& v) { EXPECT_EQ(Get(v, &B::GetString), "Channel A"); }},
        {"int", [](B* g) { return new VTIntSettingValue(g, "Offset"); },
         [](B& v) { v.SetInt(-123456); }, "-123456",
         [](B& v) { EXPECT_EQ(Get(v, &B::GetInt), -123456); }},
        {"short", [](B* g) { return new VTShortSettingValue(g, "Short"); },
         [](B& v) { v.SetShort(-32768); }, "-32768",
         [](B& v) { EXPECT_EQ(Get(v, &B::GetShort), -32768); }},
        {"ushort above 32767 written negative",
         [](B* g) { return new VTUShortSettingValue(g, "UShort", 7); },
         [](B& v) { v.SetUShort(65535); }, "-1",
         [](B& v) { EXPECT_EQ(Get(v, &B::GetUShort), 65535); }},
        {"uint above 0x7FFFFFFF written negative",
         [](B* g) { return new VTUIntSettingValue(g, "UInt"); },
         [](B& v) { v.SetUInt(0x80000001u); }, "-2147483647",
         [](B& v) { EXPECT_EQ(Get(v, &B::GetUInt), 0x80000001u); }},
        {"int64", [](B* g) { return new VTInt64SettingValue(g, "BufferSize"); },
         [](B& v) { v.SetInt64(-9000000000000000001ll); }, "-9000000000000000001",
         [](B& v) { EXPECT_EQ(Get(v, &B::GetInt64), -9000000000000000001ll); }},
        {"double in fixed notation", [](B* g) { return new VTDoubleSettingValue("Ref", 1, g); },
         [](B& v) { v.SetDouble(0.254); }, "0.25400000000000000355",
         [](B& v) { EXPECT_EQ(Get(v, &B::GetDouble), 0.254); }},
        {"negative double", [](B* g) { return new VTDoubleSettingValue("Neg", 1, g); },
         [](B& v) { v.SetDouble(-1e-9); }, "-0.00000000100000000000",
         [](B& v) { EXPECT_EQ(Get(v, &B::GetDouble), -1e-9); }},
        {"largest double, too long for fixed notation",
         [](B* g) { return new VTDoubleSettingValue("Units", 1, g); },
         [](B& v) { v.SetDouble(kMax); }, "1.7976931348623157e+308",
         [](B& v) { EXPECT_EQ(Get(v, &B::GetDouble), kMax); }},
        {"byte", [](B* g) { return new VTByteSettingValue(g); }, [](B& v) { v.SetByte(200); },
         "200", [](B& v) { EXPECT_EQ(Get(v, &B::GetByte), 200); }},
        {"bool", [](B* g) { return new VTBoolSettingValue(g, "Enabled"); },
         [](B& v) { v.SetBool(true); }, "1", [](B& v) { EXPECT_TRUE(Get(v, &B::GetBool)); }},
        {"rectangle as top, bottom, left, right",
         [](B* g) { return new VTRectSettingValue(g, 0, 0, 0, 0); },
         [](B& v) {
             // The braces follow the member order left, top, right, bottom, but the text does not:
             // 10, -20, 30, 40 is stored as "-20,40,10,30". Four different numbers make any
             // swapped pair visible.
             v.SetRect({10, -20, 30, 40});
         },
         "-20,40,10,30",
         [](B& v) {
             EXPECT_EQ(Get(v, &B::GetRect), (VTSettingRect{10, -20, 30, 40}));
         }},
    };
    return forms;
}

// Sets and saves each value, looks at the raw text in the file, then loads it into a fresh tree.
// The second half runs once for the file and once for the registry, so both stores must give back
// the same value.
TEST_F(SettingTest, EachTypeIsStoredInItsTextFormAndReadBack) {
    for (const TextForm& form : TextForms()) {
        SCOPED_TRACE(form.what);
        std::string name;
        {
            // The inner block destroys this tree before anything is read back, so later results
            // can come only from the store. The name is copied out first because the value pointer
            // is not used after the block.
            VTSetupConfiguration config(setupFile_, "Application");
            auto* group = new VTCompositeSettingValue(config.GetRoot(), "Common");
            VTBaseSettingValue* value = form.declare(group);
            form.set(*value);
            // A single set call on the leaf must mark its group and the root as well, so the
            // modified flag has to travel up the tree.
            EXPECT_TRUE(value->IsModified() && group->IsModified() &&
                        config.GetRoot()->IsModified());
            name = value->GetName();
            ASSERT_TRUE(config.Save(setupFile_));
        }
        char text[512] = {};
        // Reads past the setting classes to see the actual text. The section is the path of the
        // group from the root, joined by a backslash, and the empty default makes a missing key
        // fail the comparison.
        GetPrivateProfileStringA("Application\\Common", name.c_str(), "", text, sizeof text,
                                 setupFile_.c_str());
        EXPECT_STREQ(text, form.stored);

        // The file pass reads what the block above saved. The registry pass has to save this row
        // first, through a tree of its own that is gone again before the loading tree is built.
        for (const bool registry : {false, true}) {
            SCOPED_TRACE(registry ? "registry" : "file");
            if (registry) {
                VTSetupConfiguration config("", "Application");
                form.set(*form.declare(new VTCompositeSettingValue(config.GetRoot(), "Common")));
                ASSERT_TRUE(config.Save());
            }
            VTSetupConfiguration config(registry ? "" : setupFile_, "Application");
            auto* group = new VTCompositeSettingValue(config.GetRoot(), "Common");
            VTBaseSettingValue* value = form.declare(group);
            // Declaring a value does not count as loading it. Checking the flag before Load gives
            // the check after it a meaning, and there one loaded leaf must also mark its group and
            // the root.
            EXPECT_FALSE(value->IsLoaded());
            ASSERT_TRUE(config.Load(registry ? "" : setupFile_));
            EXPECT_TRUE(value->IsLoaded() && group->IsLoaded() && config.GetRoot()->IsLoaded());
            form.check(*value);
        }
    }
}

// Texts written by hand or by other versions, and what each type makes of them.
TEST_F(SettingTest, StoredTextsAreReadForgivingly) {
    // The check receives the whole group and not a single value, because one text is read by
    // several types and each may make something different of it.
    struct Case {
        const char* text;
        std::function<void(VTCompositeSettingValue*)> check;
    };
    using B = VTBaseSettingValue;
    const std::vector<Case> cases = {
        {"-1",
         [](VTCompositeSettingValue* g) {
             // The text is read as a signed number and its bits are kept in the unsigned types: -1
             // becomes 0xFFFFFFFF in 32 bits and 65535 in 16. For the bool, any nonzero number
             // such as this one is true.
             EXPECT_EQ(Get(*g->GetItem("UInt"), &B::GetUInt), 0xFFFFFFFFu);
             EXPECT_EQ(Get(*g->GetItem("UShort"), &B::GetUShort), 65535);
             EXPECT_EQ(Get(*g->GetItem("Int"), &B::GetInt), -1);
             EXPECT_TRUE(Get(*g->GetItem("Bool"), &B::GetBool));
         }},
        {"  42 volts",
         [](VTCompositeSettingValue* g) {
             // Leading blanks are skipped and reading stops at the first character that does not
             // belong to the number, so the unit behind it does no harm.
             EXPECT_EQ(Get(*g->GetItem("Int"), &B::GetInt), 42);
             EXPECT_EQ(Get(*g->GetItem("Double"), &B::GetDouble), 42.0);
         }},
        {"not a number",
         [](VTCompositeSettingValue* g) {
             // A text without digits gives zero, not the declared default: the double is declared
             // with 1.5 below and still reads 0.0. Defaults apply only when the key is absent.
             EXPECT_EQ(Get(*g->GetItem("Int"), &B::GetInt), 0);
             EXPECT_EQ(Get(*g->GetItem("Double"), &B::GetDouble), 0.0);
             EXPECT_FALSE(Get(*g->GetItem("Bool"), &B::GetBool));
             // Loaded all the same: the key was there.
             EXPECT_TRUE(g->GetItem("Int")->IsLoaded());
         }},
        {"70000",
         [](VTCompositeSettingValue* g) {
             // Numbers too large for a narrow type wrap and are not clamped. 70000 leaves 4464 in
             // the short and 112 in the byte.
             EXPECT_EQ(Get(*g->GetItem("Short"), &B::GetShort), 70000 - 65536);
             EXPECT_EQ(Get(*g->GetItem("AlphaConstant"), &B::GetByte), 70000 % 256);
         }},
        {"99999999999999999999999",
         [](VTCompositeSettingValue* g) {
             // Here the number exceeds even 64 bits, and the result stops at the largest int64
             // instead of wrapping as the narrow types do.
             EXPECT_EQ(Get(*g->GetItem("Int64"), &B::GetInt64),
                       std::numeric_limits<int64_t>::max());
         }},
        {"5,6",
         [](VTCompositeSettingValue* g) {
             // With too few commas only the top is taken, 5 in this case. The 6 is dropped, and
             // the other sides become 0 instead of keeping the declared 9.
             EXPECT_EQ(Get(*g->GetItem("WindowRect"), &B::GetRect), (VTSettingRect{0, 5, 0, 0}));
         }},
        {"1,2,3,4,5",
         [](VTCompositeSettingValue* g) {
             // Split at the last three commas: "1,2" is the top.
             EXPECT_EQ(Get(*g->GetItem("WindowRect"), &B::GetRect), (VTSettingRect{4, 1, 5, 3}));
         }},
    };
    // Each text is written under all of these keys, so a case may look at whichever types it
    // likes. The names must match the declarations below; the byte and rectangle constructors take
    // no name, and their values are found as AlphaConstant and WindowRect.
    const char* keys[] = {"UInt",  "UShort",        "Int",   "Bool",      "Double",
                          "Short", "AlphaConstant", "Int64", "WindowRect"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        for (const char* key : keys)
            ASSERT_TRUE(
                WritePrivateProfileStringA("Setup\\Values", key, c.text, setupFile_.c_str()));
        VTSetupConfiguration config(setupFile_, "Setup");
        auto* g = new VTCompositeSettingValue(config.GetRoot(), "Values");
        // The constructor itself adds the value to the group, so no pointer is kept here and the
        // checks find each value by name with GetItem.
        new VTUIntSettingValue(g, "UInt");
        new VTUShortSettingValue(g, "UShort", 1);
        new VTIntSettingValue(g, "Int");
        new VTBoolSettingValue(g, "Bool");
        new VTDoubleSettingValue("Double", 1.5, g);
        new VTShortSettingValue(g, "Short");
        new VTByteSettingValue(g);
        new VTInt64SettingValue(g, "Int64");
        new VTRectSettingValue(g, 9, 9, 9, 9);
        config.Load(setupFile_);
        c.check(g);
    }
}

TEST_F(SettingTest, ValuesNotFoundKeepTheirUnsetValues) {
    // The file exists and even holds a key called Int, but in another section. The Int declared
    // under Values must not pick up this 5.
    ASSERT_TRUE(WritePrivateProfileStringA("Setup\\Other", "Int", "5", setupFile_.c_str()));
    VTSetupConfiguration config(setupFile_, "Setup");
    auto* g = new VTCompositeSettingValue(config.GetRoot(), "Values");
    auto* i = new VTIntSettingValue(g, "Int");
    auto* s = new VTShortSettingValue(g, "Short");
    auto* u = new VTUIntSettingValue(g, "UInt");
    auto* l = new VTInt64SettingValue(g, "Int64");
    auto* d = new VTDoubleSettingValue("Units", std::numeric_limits<double>::max(), g);
    auto* b = new VTByteSettingValue(g);
    auto* t = new VTStringSettingValue(g, "Text", "default");
    auto* r = new VTRectSettingValue(g, 1, 2, 3, 4);
    config.Load(setupFile_);
    using B = VTBaseSettingValue;
    // The numeric types declared without a default report the largest value of their type when
    // nothing was loaded, and the byte reports 255. A caller can thus tell unset from a stored 0,
    // but not from a stored maximum.
    EXPECT_EQ(Get(*i, &B::GetInt), 0x7FFFFFFF);
    EXPECT_EQ(Get(*s, &B::GetShort), 0x7FFF);
    EXPECT_EQ(Get(*u, &B::GetUInt), 0xFFFFFFFFu);
    EXPECT_EQ(Get(*l, &B::GetInt64), 0x7FFFFFFFFFFFFFFFll);
    EXPECT_EQ(Get(*d, &B::GetDouble), std::numeric_limits<double>::max());
    EXPECT_EQ(Get(*b, &B::GetByte), 255);
    EXPECT_EQ(Get(*t, &B::GetString), "default");
    EXPECT_EQ(Get(*r, &B::GetRect), (VTSettingRect{1, 2, 3, 4}));
    // Keeping a default is neither a load nor a change, so no flag may be raised on the group, nor
    // the loaded flag on the root.
    EXPECT_FALSE(g->IsLoaded() || g->IsModified() || config.GetRoot()->IsLoaded());
}

// The misuses run one after another on the same small tree, so each must leave it unharmed for the
// next. Type and parent errors arrive as CZarnSettingException, collection errors as
// CZarnCollectionException; a different exception type would escape the catch and fail the test.
TEST_F(SettingTest, MisuseRaisesTheCodesOfItsKind) {
    VTSetupConfiguration config("", "Application");
    auto* common = new VTCompositeSettingValue(config.GetRoot(), "Common");
    auto* size = new VTInt64SettingValue(common, "BufferSize");
    EXPECT_EQ(size->GetFullName(), "Application\\Common\\BufferSize");

    // Another type than the value's own.
    try {
        int32_t i = 0;
        size->GetInt(i);
        // Reached only if the call did not throw. FAIL also returns from the test, so the later
        // steps do not run on a tree in an unexpected state.
        FAIL() << "GetInt on a 64-bit value";
    } catch (const CZarnSettingException& e) {
        EXPECT_EQ(e.GetCode(), 30);
        EXPECT_EQ(e.GetMessage(), "Illegal access to a get/set base class member\n");
    }
    EXPECT_THROW(common->SetString("x"), CZarnSettingException);

    // A parent that is not a group.
    try {
        // The constructor throws, so no object comes into being and the new expression releases
        // the memory itself; there is nothing to delete.
        new VTIntSettingValue(size, "Inner");
        FAIL() << "a leaf as parent";
    } catch (const CZarnSettingException& e) {
        EXPECT_EQ(e.GetCode(), 32);
        EXPECT_EQ(e.GetMessage(),
                  "VTBaseSetting Parent Application\\Common\\BufferSize is not a composite "
                  "setting\n");
    }

    // A second child of the same name; the group keeps the first.
    try {
        // Only the name decides, not the type: a string value clashes with the 64-bit value
        // already there.
        new VTStringSettingValue(common, "BufferSize", "");
        FAIL() << "a duplicate name";
    } catch (const CZarnCollectionException& e) {
        EXPECT_EQ(e.GetCode(), 12);
        EXPECT_EQ(e.GetMessage(), "Key BufferSize already in collection\n");
    }
    // The rejected string left no trace: the count is still one and the name still leads to the
    // first object.
    EXPECT_EQ(common->GetCount(), 1u);
    EXPECT_EQ(common->GetItem("BufferSize"), size);

    // Lookups by name and by index.
    try {
        common->GetItem("Ch1");
        FAIL();
    } catch (const CZarnCollectionException& e) {
        EXPECT_EQ(e.GetCode(), 10);
        EXPECT_EQ(e.GetMessage(), "Key Ch1 not in collection\n");
    }
    try {
        // The group holds one child, so 0 is the only valid index. A bad index has its own code,
        // 11, apart from 10 for an unknown name and 12 for a duplicate.
        common->GetAt(7);
        FAIL();
    } catch (const CZarnCollectionException& e) {
        EXPECT_EQ(e.GetCode(), 11);
        EXPECT_EQ(e.GetMessage(), "Index 7 out of range\n");
    }
}

TEST_F(SettingTest, GroupsKeepTheirChildrenInDeclarationOrder) {
    // A group without a parent is the root of its own tree, so no configuration object is needed
    // here.
    VTCompositeSettingValue root(nullptr, "Root");
    // Deliberately unsorted: a container ordered by name would return Alpha first and fail the
    // loop below.
    const char* names[] = {"Zeta", "Alpha", "Mid", "Beta"};
    for (const char* name : names)
        new VTIntSettingValue(&root, name);
    // Stops the test on a wrong count, so the loop cannot run into the out-of-range exception of
    // GetAt.
    ASSERT_EQ(root.GetCount(), 4u);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(root.GetAt(i)->GetName(), names[i]);
}

} // namespace
} // namespace vtmodel::test
