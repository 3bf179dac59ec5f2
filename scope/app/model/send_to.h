#pragma once
// The Send-To list of the display's context menu: one item per desktop entry of the user's
// SendTo folder ($XDG_DATA_HOME/zarn/SendTo, else ~/.local/share/zarn/SendTo), at most 32,
// numbered in the order they were made and sent as commands 5011 + n. A chosen item runs its
// program with the file as an argument (never through a shell) in its working folder.

#include <filesystem>
#include <string>

class CMenu;
class CWnd;

inline constexpr unsigned ID_SEND_TO_FIRST = 5011;
inline constexpr int kMaxSendToItems = 32;

class VTSendToItem {
public:
    VTSendToItem(std::string target, std::string name, std::string folder, int number,
                 VTSendToItem* previous);
    VTSendToItem(const VTSendToItem&) = delete;
    VTSendToItem& operator=(const VTSendToItem&) = delete;

    // The item of `number`, walking the chain from this item either way; null when none.
    VTSendToItem* Find(int number);
    bool FindTarget(int number, std::string& out);
    bool FindWorkingDirectory(int number, std::string& out);
    bool FindDisplayName(int number, std::string& out);
    // Frees every item of the chain `item` belongs to.
    static void DeleteChain(VTSendToItem* item);

    const std::string Target, DisplayName, WorkingFolder;
    const int Number;
    VTSendToItem* Next = nullptr;
    VTSendToItem* Previous = nullptr;

private:
    ~VTSendToItem() = default;
};

// The SendTo folder of the user.
std::filesystem::path VTSendToFolder();

// Replaces the placeholder at position 0 of `menu` by the items (building the chain into
// `*chain` the first time). False when the SendTo folder cannot be read or holds no entry.
bool BuildSendToMenu(CMenu& menu, VTSendToItem** chain);

// Runs item `number` with `file`; false when there is no such item or it cannot start.
bool VTSendTo(VTSendToItem* chain, int number, const std::string& file, CWnd* owner = nullptr);
