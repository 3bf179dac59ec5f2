// The drawing-script reader and runner.
#include "platform/ui/gdi/draw_script.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

namespace zarn::gdi {
namespace {

// Built on the first call by expanding the two lists of gdi_defs.h, then shared by later calls; a
// constant added to either list becomes a script word with no change here. Keys are the exact
// spellings, so dt_center is not found.
const std::map<std::string, long long>& constantNames() {
    static const std::map<std::string, long long> names = [] {
        std::map<std::string, long long> all;
// The name's spelling becomes the key, and the cast to long long lets int constants and DWORD
// raster operations share one map.
#define ZARN_GDI_NAME(name, value) all[#name] = (long long)(value);
        ZARN_GDI_INT_CONSTANTS(ZARN_GDI_NAME)
        ZARN_GDI_ROP_CONSTANTS(ZARN_GDI_NAME)
#undef ZARN_GDI_NAME
        return all;
    }();
    return names;
}

// Reads one word: an RGB(r,g,b) value, a number, or names and numbers joined by "|".
// DT_CENTER|DT_SINGLELINE gives 0x1 | 0x20 = 0x21. The caller cuts words at blanks, so an RGB
// value has to be written without spaces. The answer nullopt means some part could not be read.
std::optional<long long> parseNumber(const std::string& word) {
    if (word.empty())
        return std::nullopt;
    // Dropping "RGB(" and the final ")" leaves size - 5 characters: for RGB(255,128,0), 14 long,
    // the nine of "255,128,0". The bracket must end the word, so an RGB value cannot be joined to
    // a constant with "|".
    if (word.rfind("RGB(", 0) == 0 && word.back() == ')') {
        std::vector<long long> parts;
        std::stringstream in(word.substr(4, word.size() - 5));
        std::string part;
        while (std::getline(in, part, ',')) {
            // Each component goes back through this function, so it may be hex or joined:
            // RGB(0x80|1,0,0) has a red of 129.
            const std::optional<long long> v = parseNumber(part);
            if (!v)
                return std::nullopt;
            parts.push_back(*v);
        }
        if (parts.size() != 3)
            return std::nullopt;
        // Red lands in the low byte of a COLORREF, so RGB(255,128,0) becomes 0x0080FF.
        return (long long)RGB(unsigned(parts[0]), unsigned(parts[1]), unsigned(parts[2]));
    }
    long long value = 0;
    std::stringstream in(word);
    std::string part;
    while (std::getline(in, part, '|')) {
        // Names are tried first; a part that is no known name must be readable as a number below.
        if (auto named = constantNames().find(part); named != constantNames().end()) {
            value |= named->second;
            continue;
        }
        char* end = nullptr;
        // strtoll sets errno on overflow but does not clear it on success, so an old error left
        // here would reject a good number.
        errno = 0;
        // Base 0 lets the prefix choose: 0x10 is 16, 10 is ten and 010 is octal, so 8. A sign is
        // accepted too, as in RestoreDC -1.
        const long long v = std::strtoll(part.c_str(), &end, 0);
        // An empty part ("1||2"), leftover characters ("12px") or an overflow makes the whole word
        // unreadable, not just that part.
        if (part.empty() || *end || errno)
            return std::nullopt;
        if (part.find('|') == std::string::npos && word.find('|') == std::string::npos)
            return v;
        value |= v;
    }
    return value;
}

// Lives for one run and is passed to each call's function. The DC is borrowed; the objects the
// script creates are owned here and destroyed with the struct.
struct Script {
    CDC& dc;
    // Grows until the run ends. A pen replaced by a newer one stays alive, because a state stored
    // by SaveDC may still refer to it.
    std::vector<std::unique_ptr<CGdiObject>> objects;
    // Starts null. RestoreDC does not change it, so after a restore FillRect still uses the brush
    // created or chosen last.
    HBRUSH brush = nullptr; // the brush FillRect and FrameRect use

    template <class T>
    T* keep(std::unique_ptr<T> object) {
        // Taken before the move empties the unique_ptr. It stays valid when the vector grows,
        // since only the owning pointers are moved, not the objects.
        T* raw = object.get();
        objects.push_back(std::move(object));
        return raw;
    }
};

using Args = std::vector<int>;
// One entry of the call table: how runDrawScript must split the line, and the function that then
// gets the pieces.
struct Call {
    int arguments; // -1: any number of integers (points), at least two
    bool text;     // takes the rest of the line as a text
    // The count is checked before this runs, so a function may index up to a[arguments - 1]
    // without a test of its own; reading further would run past the vector. Answering false ends
    // the script.
    std::function<bool(Script&, const Args&, const std::string&)> run;
};

// Pairs the numbers up: 10 10 90 10 gives (10,10) and (90,10). The i + 1 bound keeps the read
// inside the vector, though runDrawScript already turns odd counts away.
std::vector<POINT> pointsOf(const Args& a) {
    std::vector<POINT> points;
    for (size_t i = 0; i + 1 < a.size(); i += 2)
        points.push_back({a[i], a[i + 1]});
    return points;
}

// Built once and then only read. To add a call, give its names, its number count, whether text
// follows, and a function that reports success.
const std::map<std::string, Call>& calls() {
    static const std::map<std::string, Call> table = [] {
        std::map<std::string, Call> t;
        // Stores a copy of the entry under each name, so aliases such as MoveTo and MoveToEx
        // behave alike.
        auto add = [&](std::initializer_list<const char*> names, Call call) {
            for (const char* name : names)
                t[name] = call;
        };
        add({"MoveTo", "MoveToEx"}, {2, false, [](Script& s, const Args& a, auto&) {
                                         s.dc.MoveTo(a[0], a[1]);
                                         return true;
                                     }});
        add({"LineTo"}, {2, false, [](Script& s, const Args& a, auto&) { return s.dc.LineTo(a[0], a[1]) != 0; }});
        add({"Polyline"}, {-1, false, [](Script& s, const Args& a, auto&) {
                               const auto p = pointsOf(a);
                               return s.dc.Polyline(p.data(), int(p.size())) != 0;
                           }});
        add({"PolylineTo"}, {-1, false, [](Script& s, const Args& a, auto&) {
                                 const auto p = pointsOf(a);
                                 return s.dc.PolylineTo(p.data(), int(p.size())) != 0;
                             }});
        add({"Polygon"}, {-1, false, [](Script& s, const Args& a, auto&) {
                              const auto p = pointsOf(a);
                              return s.dc.Polygon(p.data(), int(p.size())) != 0;
                          }});
        add({"Rectangle"}, {4, false, [](Script& s, const Args& a, auto&) {
                                return s.dc.Rectangle(a[0], a[1], a[2], a[3]) != 0;
                            }});
        add({"Ellipse"}, {4, false, [](Script& s, const Args& a, auto&) {
                              return s.dc.Ellipse(a[0], a[1], a[2], a[3]) != 0;
                          }});
        // The numbers are two corners, unlike PatBlt, which takes a width and a height: 10 10 20
        // 20 covers 10 by 10 units here and 20 by 20 there.
        add({"FillRect"}, {4, false, [](Script& s, const Args& a, auto&) {
                               const RECT r{a[0], a[1], a[2], a[3]};
                               return s.dc.FillRect(&r, s.brush) != 0;
                           }});
        add({"FrameRect"}, {4, false, [](Script& s, const Args& a, auto&) {
                                const RECT r{a[0], a[1], a[2], a[3]};
                                return s.dc.FrameRect(&r, s.brush) != 0;
                            }});
        add({"FillSolidRect"}, {5, false, [](Script& s, const Args& a, auto&) {
                                    s.dc.FillSolidRect(a[0], a[1], a[2], a[3], COLORREF(a[4]));
                                    return true;
                                }});
        // The result is ignored, so a pixel that could not be set does not stop the script.
        add({"SetPixel", "SetPixelV"}, {3, false, [](Script& s, const Args& a, auto&) {
                                            s.dc.SetPixel(a[0], a[1], COLORREF(a[2]));
                                            return true;
                                        }});
        add({"PatBlt"}, {5, false, [](Script& s, const Args& a, auto&) {
                             return s.dc.PatBlt(a[0], a[1], a[2], a[3], DWORD(a[4])) != 0;
                         }});
        // The DC is its own source. The order is target x, y, width, height, then source x, y,
        // then the raster operation.
        add({"BitBlt"}, {7, false, [](Script& s, const Args& a, auto&) {
                             return s.dc.BitBlt(a[0], a[1], a[2], a[3], &s.dc, a[4], a[5], DWORD(a[6])) != 0;
                         }});
        add({"StretchBlt"}, {9, false, [](Script& s, const Args& a, auto&) {
                                 return s.dc.StretchBlt(a[0], a[1], a[2], a[3], &s.dc, a[4], a[5], a[6], a[7],
                                                        DWORD(a[8])) != 0;
                             }});
        add({"TextOut"}, {2, true, [](Script& s, const Args& a, const std::string& text) {
                              return s.dc.TextOut(a[0], a[1], text) != 0;
                          }});
        // The seven numbers are x, y, options and the rectangle's corners, as in ExtTextOut 5 5
        // ETO_OPAQUE 0 0 100 20 Hello.
        add({"ExtTextOut"}, {7, true, [](Script& s, const Args& a, const std::string& text) {
                                 const RECT r{a[3], a[4], a[5], a[6]};
                                 return s.dc.ExtTextOut(a[0], a[1], UINT(a[2]), &r, text) != 0;
                             }});
        add({"DrawText"}, {5, true, [](Script& s, const Args& a, const std::string& text) {
                               // A local copy, so a DT_CALCRECT result written into the rectangle
                               // is dropped.
                               RECT r{a[0], a[1], a[2], a[3]};
                               s.dc.DrawText(text, &r, UINT(a[4]));
                               return true;
                           }});
        // The old colour is no sign of failure, since black is 0, so this reports success whatever
        // comes back. SetBkColor and SetTextAlign, where TA_LEFT is 0, do the same.
        add({"SetTextColor"}, {1, false, [](Script& s, const Args& a, auto&) {
                                   s.dc.SetTextColor(COLORREF(a[0]));
                                   return true;
                               }});
        add({"SetBkColor"}, {1, false, [](Script& s, const Args& a, auto&) {
                                 s.dc.SetBkColor(COLORREF(a[0]));
                                 return true;
                             }});
        // Can be tested against 0 because the mode constants start at 1; the same holds for
        // SetROP2, SetPolyFillMode and SetMapMode.
        add({"SetBkMode"}, {1, false, [](Script& s, const Args& a, auto&) { return s.dc.SetBkMode(a[0]) != 0; }});
        add({"SetROP2"}, {1, false, [](Script& s, const Args& a, auto&) { return s.dc.SetROP2(a[0]) != 0; }});
        add({"SetTextAlign"}, {1, false, [](Script& s, const Args& a, auto&) {
                                   s.dc.SetTextAlign(UINT(a[0]));
                                   return true;
                               }});
        add({"SetPolyFillMode"}, {1, false, [](Script& s, const Args& a, auto&) {
                                      return s.dc.SetPolyFillMode(a[0]) != 0;
                                  }});
        add({"SetMapMode"}, {1, false, [](Script& s, const Args& a, auto&) { return s.dc.SetMapMode(a[0]) != 0; }});
        add({"SetWindowOrg", "SetWindowOrgEx"}, {2, false, [](Script& s, const Args& a, auto&) {
                                                     s.dc.SetWindowOrg(a[0], a[1]);
                                                     return true;
                                                 }});
        add({"SetWindowExt", "SetWindowExtEx"}, {2, false, [](Script& s, const Args& a, auto&) {
                                                     s.dc.SetWindowExt(a[0], a[1]);
                                                     return true;
                                                 }});
        add({"SetViewportOrg", "SetViewportOrgEx"}, {2, false, [](Script& s, const Args& a, auto&) {
                                                         s.dc.SetViewportOrg(a[0], a[1]);
                                                         return true;
                                                     }});
        add({"SetViewportExt", "SetViewportExtEx"}, {2, false, [](Script& s, const Args& a, auto&) {
                                                         s.dc.SetViewportExt(a[0], a[1]);
                                                         return true;
                                                     }});
        // ERROR is 0 and NULLREGION is 1, so clipping everything away counts as success.
        add({"IntersectClipRect"}, {4, false, [](Script& s, const Args& a, auto&) {
                                        return s.dc.IntersectClipRect(a[0], a[1], a[2], a[3]) != ERROR;
                                    }});
        add({"ExcludeClipRect"}, {4, false, [](Script& s, const Args& a, auto&) {
                                      return s.dc.ExcludeClipRect(a[0], a[1], a[2], a[3]) != ERROR;
                                  }});
        // CreateRectRgn selects the region as the clip region; SelectClipRgn alone removes it.
        add({"CreateRectRgn"}, {4, false, [](Script& s, const Args& a, auto&) {
                                    // Handed to keep before it is created, so the region is owned
                                    // by the run even if a later step fails.
                                    CRgn* rgn = s.keep(std::make_unique<CRgn>());
                                    return rgn->CreateRectRgn(a[0], a[1], a[2], a[3]) &&
                                           s.dc.SelectClipRgn(rgn) != ERROR;
                                }});
        add({"SelectClipRgn"}, {0, false, [](Script& s, const Args&, auto&) {
                                    // The cast names the CRgn* form, as the DC also accepts an
                                    // HRGN.
                                    return s.dc.SelectClipRgn(static_cast<CRgn*>(nullptr)) != ERROR;
                                }});
        add({"SaveDC"}, {0, false, [](Script& s, const Args&, auto&) { return s.dc.SaveDC() != 0; }});
        // A script cannot see the level SaveDC returned, so it gives a count itself: -1 goes back
        // to the latest saved state.
        add({"RestoreDC"}, {1, false, [](Script& s, const Args& a, auto&) { return s.dc.RestoreDC(a[0]) != 0; }});
        add({"CreatePen"}, {3, false, [](Script& s, const Args& a, auto&) {
                                CPen* pen = s.keep(std::make_unique<CPen>());
                                return pen->CreatePen(a[0], a[1], COLORREF(a[2])) && s.dc.SelectObject(pen);
                            }});
        add({"CreateSolidBrush"}, {1, false, [](Script& s, const Args& a, auto&) {
                                       CBrush* brush = s.keep(std::make_unique<CBrush>());
                                       if (!brush->CreateSolidBrush(COLORREF(a[0])))
                                           return false;
                                       // Recorded as well as selected: FillRect and FrameRect take
                                       // a brush handle, while Rectangle, Ellipse and Polygon use
                                       // the selected brush.
                                       s.brush = HBRUSH(brush->GetSafeHandle());
                                       return s.dc.SelectObject(brush) != nullptr;
                                   }});
        add({"CreateHatchBrush"}, {2, false, [](Script& s, const Args& a, auto&) {
                                       CBrush* brush = s.keep(std::make_unique<CBrush>());
                                       if (!brush->CreateHatchBrush(a[0], COLORREF(a[1])))
                                           return false;
                                       s.brush = HBRUSH(brush->GetSafeHandle());
                                       return s.dc.SelectObject(brush) != nullptr;
                                   }});
        // CreateFont HEIGHT WIDTH ESCAPEMENT ORIENTATION WEIGHT ITALIC UNDERLINE STRIKEOUT
        //   CHARSET OUTPRECISION CLIPPRECISION QUALITY PITCHANDFAMILY FACE
        add({"CreateFont"}, {13, true, [](Script& s, const Args& a, const std::string& face) {
                                 // Thirteen numbers come first and the rest of the line is the
                                 // face, so a face name may contain spaces.
                                 CFont* font = s.keep(std::make_unique<CFont>());
                                 return font->CreateFont(a[0], a[1], a[2], a[3], a[4], BYTE(a[5]), BYTE(a[6]),
                                                         BYTE(a[7]), BYTE(a[8]), BYTE(a[9]), BYTE(a[10]),
                                                         BYTE(a[11]), BYTE(a[12]), face.c_str()) &&
                                        s.dc.SelectObject(font);
                             }});
        // Both names select the object, since a script has no variable in which to hold a handle.
        add({"SelectStockObject", "GetStockObject"}, {1, false, [](Script& s, const Args& a, auto&) {
                                                          HGDIOBJ stock = ::GetStockObject(a[0]);
                                                          if (!stock || !s.dc.SelectObject(stock))
                                                              return false;
                                                          LOGBRUSH lb;
                                                          if (::GetObject(stock, sizeof lb, &lb) == sizeof lb)
                                                              s.brush = HBRUSH(stock);
                                                          return true;
                                                      }});
        return t;
    }();
    return table;
}

// Carriage return is stripped because getline splits at the newline only, so a script with Windows
// line ends leaves one on each line. A string of blanks gives an empty one.
std::string trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return {};
    const size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

} // namespace

// Reads and runs one line at a time, so the lines before a bad one have already drawn when this
// answers false. The error string is written only on failure.
bool runDrawScript(CDC& dc, const std::string& script, std::string& error) {
    Script state{dc, {}, nullptr};
    std::stringstream lines(script);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        // Counted before blank and comment lines are skipped, so the number in a message matches
        // the script as written.
        ++number;
        line = trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(number) + ": " + why + ": " + line;
            return false;
        };
        const size_t nameEnd = line.find_first_of(" \t");
        const std::string name = line.substr(0, nameEnd);
        auto found = calls().find(name);
        if (found == calls().end())
            return fail("unknown call");
        const Call& call = found->second;
        // A call without arguments, such as SaveDC, has no blank after its name and gets an empty
        // rest.
        std::string rest = nameEnd == std::string::npos ? std::string() : trim(line.substr(nameEnd));
        Args args;
        // SIZE_MAX lets the point-list calls read numbers until the line is used up.
        const size_t wanted = call.arguments < 0 ? SIZE_MAX : size_t(call.arguments);
        // Stops at the wanted count, so a text may begin with digits: TextOut 10 20 2024 report
        // gives 10, 20 and the text "2024 report".
        while (args.size() < wanted && !rest.empty()) {
            const size_t end = rest.find_first_of(" \t");
            const std::optional<long long> value = parseNumber(rest.substr(0, end));
            if (!value) {
                // In a point list the bad word is reported as such. In a fixed-count call the loop
                // just ends, and the count test below reports the shortfall.
                if (call.arguments < 0)
                    return fail("bad number");
                break;
            }
            // Only the low 32 bits are kept: 0xFFFFFFFF becomes -1 here, and the COLORREF or DWORD
            // cast in the table turns it back.
            args.push_back(int(*value));
            rest = end == std::string::npos ? std::string() : trim(rest.substr(end));
        }
        // Four numbers make the minimum of two points, and an odd count would leave half a point:
        // 1 1 2 2 3 is refused.
        if (call.arguments < 0 ? (args.size() < 4 || args.size() % 2) : args.size() != wanted)
            return fail("wrong arguments");
        // Applies to calls without text only. The reverse is allowed: a text call with nothing
        // left gets an empty string.
        if (!call.text && !rest.empty())
            return fail("too many arguments");
        if (!call.run(state, args, rest))
            return fail("the call failed");
    }
    // Runs before the return destroys the created objects, so the DC lets go of them first. These
    // are stock values, not what was selected on entry; colours, modes and mapping set by the
    // script stay in force.
    dc.SelectStockObject(BLACK_PEN);
    dc.SelectStockObject(WHITE_BRUSH);
    dc.SelectStockObject(SYSTEM_FONT);
    dc.SelectClipRgn(static_cast<CRgn*>(nullptr));
    return true;
}

} // namespace zarn::gdi
