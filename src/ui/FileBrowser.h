#pragma once
#include <string>
#include <vector>

#include "ui/Dialog.h"

class Host;

// The Open dialog: a folder's entries through Host::ListDirectory (folders
// first, then the files that the chosen filter lets through), the parent
// folder as "..", the three filters of the Open command, and typing the
// first letters of a name to jump to it. Return or a second click opens a
// folder or chooses a file; Escape cancels.
//
// The path field above the list takes a typed path: a click on it, Ctrl+L,
// or typing "/" or "~" starts it. Tab completes the name being typed (as a
// shell does: as far as the names that match agree, the list showing them),
// Return opens the folder or chooses the file it names, Escape leaves the
// field. Hidden entries (names beginning with a dot) show when asked, by the
// box below the list or Ctrl+H.
class FileBrowser final : public Dialog {
public:
    struct Entry {
        std::string name;
        bool folder = false;
    };
    static constexpr int FILTERS = 3;
    static const char* FilterName(int filter);
    // True when a file of this name passes the filter (folders always do).
    static bool Passes(int filter, const std::string& name);

    // Starts in folder, or in the home folder (then "/") when it cannot be read.
    FileBrowser(Host& host, const std::string& folder, bool showHidden = false);
    ~FileBrowser() override;

    void Draw(Canvas& canvas) const override;
    bool Key(const SDL_keysym& key) override;
    bool MouseDown(int x, int y, int button) override;

    // The chosen file's full path; empty when the dialog was cancelled.
    const std::string& Chosen() const { return chosen; }
    const std::string& Folder() const { return folder; }
    int Filter() const { return filter; }
    const std::vector<Entry>& Entries() const { return entries; }
    int Selected() const { return selected; }
    bool ShowsHidden() const { return showHidden; }
    // The path field: whether it is being typed in, and its text.
    bool Editing() const { return editing; }
    const std::string& PathText() const { return pathText; }

private:
    bool Load(const std::string& path, const std::string& select);
    void Refilter(const std::string& select);
    bool Activate();  // true when a file was chosen
    void Parent();
    void Select(int index);
    void TypeAhead(char c);
    int RowAt(int x, int y) const;
    void ToggleHidden();
    void StartEditing(const std::string& text);
    bool EditKey(const SDL_keysym& key);  // true when a file was chosen
    void Complete();
    bool Go();  // true when a file was chosen

    Host& host;
    std::string folder;
    std::vector<Entry> listing;  // the whole folder, sorted
    std::vector<Entry> entries;  // what the filter lets through, ".." first
    int filter = 0;
    int selected = 0;
    int top = 0;  // the first entry shown
    std::string chosen;
    std::string typed;
    uint32_t typedAt = 0;
    uint32_t clickedAt = 0;
    std::string problem;  // a folder that could not be read
    bool showHidden = false;
    bool editing = false;
    std::string pathText;
    int unicodeBefore = 0;  // SDL's character translation, given back at the end
};
