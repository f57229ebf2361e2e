/*
 * Lets the user pick a file from a folder list or by typing its path, and leaves the full path in
 * chosen. Load reads a folder into listing, Refilter builds the visible entries from it, and
 * Select keeps the selection and the scroll position in step, so a change of filter needs no new
 * read of the folder. While a path is being edited, keys go to EditKey instead of the list. A true
 * result from Key or MouseDown ends the dialog, with chosen empty after a cancel. Draw and the
 * mouse tests share the layout constants below.
 */
#include "ui/FileBrowser.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "host/Host.h"
#include "machine/Diagnostics.h"

namespace {

// The box is centred on the 640 x 512 layer: 20 + 600 + 20 across and 24 + 464 + 24 down.
constexpr int BOX_X = 20, BOX_Y = 24, BOX_W = 600, BOX_H = 464;
// The list runs from y 100 to 424 (18 rows of 18), just clear of the hidden-files box at 430. More
// or taller rows would run into it.
constexpr int LIST_X = BOX_X + 8, LIST_Y = BOX_Y + 76, ROW = 18, ROWS = 18;
// The glyphs of a name that fit on a row of the list.
constexpr size_t NAME_FIT = (BOX_W - 24) / Canvas::GLYPH_WIDTH;
constexpr uint32_t TYPE_AHEAD_MS = 1000, DOUBLE_CLICK_MS = 500;

// The extensions of each filter, as the Open command lists them. A zip may
// hold tapes or discs: every filter lists it.
const char* const kMedia[] = {"uef", "adf", "adl", "adm", "ssd", "dsd", "img", "csw", "rom", "zip", nullptr};
const char* const kTapes[] = {"uef", "csw", "zip", nullptr};
const char* const kDiscs[] = {"adf", "adl", "adm", "ssd", "dsd", "img", "zip", nullptr};
// Indexed by the same filter number as the names in FilterName, so both must keep one order. Each
// list needs its closing nullptr, which is what stops the loop in Passes.
const char* const* const kFilters[] = {kMedia, kTapes, kDiscs};

bool SameIgnoringCase(const std::string& a, const char* b)
{
    // The lengths are compared first because strncasecmp looks at a.size() characters only, and
    // would take "ue" for "uef".
    return a.size() == std::strlen(b) && strncasecmp(a.c_str(), b, a.size()) == 0;
}

std::string HomeFolder()
{
    // A relative or missing HOME gives the root, so the result always starts with a slash.
    const char* home = std::getenv("HOME");
    return home && home[0] == '/' ? home : "/";
}

const SDL_Rect kOpen = {BOX_X + BOX_W - 200, BOX_Y + BOX_H - 32, 88, 22};
constexpr int PATH_X = BOX_X + 8, PATH_Y = BOX_Y + 28, PATH_W = BOX_W - 16, PATH_H = 18;
const SDL_Rect kPathLine = {PATH_X, PATH_Y, PATH_W, PATH_H};
const SDL_Rect kHiddenBox = {BOX_X + 8, BOX_Y + BOX_H - 58, 200, 16};
constexpr int PATH_TEXT_X = PATH_X + 6 * Canvas::GLYPH_WIDTH;
// The glyphs of the path that fit in its field.
constexpr size_t PATH_FIT = (PATH_W - 6 * Canvas::GLYPH_WIDTH - 8) / Canvas::GLYPH_WIDTH;
const SDL_Rect kCancel = {BOX_X + BOX_W - 100, BOX_Y + BOX_H - 32, 88, 22};
const SDL_Rect kFilterLine = {BOX_X + 8, BOX_Y + 50, BOX_W - 16, 18};

bool Inside(const SDL_Rect& r, int x, int y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

// "~" and "~/..." name the home folder.
std::string Expanded(const std::string& path)
{
    // With "/" as home, "~/games" drops both characters and becomes "/games", not "//games". With
    // "/home/me" only the "~" goes, giving "/home/me/games". A name such as "~games" is left
    // alone.
    if (path == "~" || path.rfind("~/", 0) == 0)
        return HomeFolder() + (HomeFolder() == "/" && path.size() > 1 ? path.substr(2) : path.substr(1));
    return path;
}

// The printable character a key types, or 0: SDL's translation when it has
// one, else the key's own character with Shift making capitals.
char Typed(const SDL_keysym& key)
{
    if (key.unicode >= 0x20 && key.unicode < 0x7F)
        return static_cast<char>(key.unicode);
    // The key's own character is used only when SDL gave no translation at all; a control or
    // non-ASCII one types nothing.
    if (key.unicode != 0 || key.sym < 0x20 || key.sym >= 0x7F)
        return 0;
    char c = static_cast<char>(key.sym);
    if ((key.mod & KMOD_SHIFT) && c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
    return c;
}

}  // namespace

const char* FileBrowser::FilterName(int f)
{
    static const char* const names[FILTERS] = {"All supported media files", "Tapes", "Discs"};
    return names[f >= 0 && f < FILTERS ? f : 0];
}

bool FileBrowser::Passes(int f, const std::string& name)
{
    // The last dot counts, so "side.1.UEF" passes as a tape. A dot at the very start marks a
    // hidden name, not an extension, so ".uef" fails.
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return false;
    const std::string extension = name.substr(dot + 1);
    for (const char* const* e = kFilters[f >= 0 && f < FILTERS ? f : 0]; *e; ++e)
        if (SameIgnoringCase(extension, *e))
            return true;
    return false;
}

FileBrowser::FileBrowser(Host& h, const std::string& start, bool hidden) : host(h), showHidden(hidden)
{
    // Typed paths need the characters keys make, not only which keys they are.
    unicodeBefore = SDL_EnableUNICODE(1);
    // A start folder that cannot be read gives way to the home folder, then to the root.
    if (!Load(start.empty() ? HomeFolder() : start, "") && !Load(HomeFolder(), ""))
        Load("/", "");
}

// The setting belongs to SDL as a whole, so the value found at the start is put back.
FileBrowser::~FileBrowser() { SDL_EnableUNICODE(unicodeBefore); }

// Nothing shown changes until the folder has proved readable: on failure folder, listing and
// entries stay as they were and only problem is set.
bool FileBrowser::Load(const std::string& path, const std::string& select)
{
    DirectoryEntry* list = host.ListDirectory(path.c_str(), showHidden);
    if (!list) {
        // An empty folder lists nothing too: tell it from one we cannot read.
        if (::access(path.c_str(), R_OK | X_OK) != 0) {
            problem = "Unable to read " + path;
            return false;
        }
    }
    listing.clear();
    for (DirectoryEntry* e = list; e; e = e->next)
        listing.push_back({e->name, e->isDirectory != 0});
    // The names were copied into listing above, so the host's list can go.
    host.FreeDirectoryList(list);
    // Without its trailing slash the folder can be joined with "/" and a name, and Parent can cut
    // at the last slash; the root keeps its own. ToggleHidden passes folder itself as path, which
    // works because a new string is made before the assignment.
    folder = path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1) : path;
    problem.clear();
    Refilter(select);
    return true;
}

void FileBrowser::Refilter(const std::string& select)
{
    entries.clear();
    // The root has no parent to offer.
    if (folder != "/")
        entries.push_back({"..", true});
    for (const Entry& e : listing)
        if (e.folder || Passes(filter, e.name))
            entries.push_back(e);
    // Starting from top 0, Select scrolls just far enough to show the row: 25 gives a top of 25 -
    // 18 + 1 = 8. A name that is no longer listed leaves the first row selected.
    selected = 0;
    top = 0;
    for (int i = 0; i < static_cast<int>(entries.size()); ++i)
        if (!select.empty() && entries[i].name == select)
            selected = i;
    Select(selected);
}

void FileBrowser::Select(int index)
{
    // With no entries the result is 0, which is not a valid index then, so code that reads
    // entries[selected] has to check for an empty list first.
    const int n = static_cast<int>(entries.size());
    selected = index < 0 ? 0 : index >= n ? n - 1 : index;
    if (selected < 0)
        selected = 0;
    if (selected < top)
        top = selected;
    if (selected >= top + ROWS)
        top = selected - ROWS + 1;
}

void FileBrowser::Parent()
{
    if (folder == "/")
        return;
    size_t slash = folder.rfind('/');
    std::string up = slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
    // The folder just left is selected in its parent: from "/tapes/games" this loads "/tapes" with
    // "games" selected.
    Load(up, folder.substr(slash + 1));
}

// Returns true only for a file. Opening a folder returns false, whether or not it could be read,
// and the dialog goes on.
bool FileBrowser::Activate()
{
    if (selected < 0 || selected >= static_cast<int>(entries.size()))
        return false;
    // A copy, since Parent and Load rebuild entries.
    const Entry e = entries[selected];
    if (e.name == "..") {
        Parent();
        return false;
    }
    const std::string path = (folder == "/" ? "" : folder) + "/" + e.name;
    if (e.folder) {
        Load(path, "");
        return false;
    }
    chosen = path;
    return true;
}

void FileBrowser::TypeAhead(char c)
{
    const uint32_t now = SDL_GetTicks();
    // The unsigned difference stays right when the tick counter wraps round.
    if (now - typedAt > TYPE_AHEAD_MS)
        typed.clear();
    typedAt = now;
    typed += c;
    // A prefix that nothing has starts again from the letter just typed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The first match from the top wins, whatever its case. After "g", an "x" looks for "gx"
        // and, failing that, for "x" alone; if that fails too the selection stays put.
        for (int i = 0; i < static_cast<int>(entries.size()); ++i)
            if (strncasecmp(entries[i].name.c_str(), typed.c_str(), typed.size()) == 0) {
                Select(i);
                return;
            }
        typed = std::string(1, c);
    }
}

void FileBrowser::ToggleHidden()
{
    showHidden = !showHidden;
    // Kept by name, because the row numbers shift when hidden entries come or go.
    const std::string keep = entries.empty() ? "" : entries[selected].name;
    Load(folder, keep);
}

void FileBrowser::StartEditing(const std::string& text)
{
    editing = true;
    pathText = text;
    problem.clear();
}

// Completes the last name of the path as far as the names that begin with
// it agree, and shows their folder with the first of them selected.
void FileBrowser::Complete()
{
    const std::string path = Expanded(pathText);
    const size_t slash = path.rfind('/');
    const std::string where = slash == std::string::npos ? folder : slash == 0 ? "/" : path.substr(0, slash);
    const std::string begun = slash == std::string::npos ? path : path.substr(slash + 1);
    // A name begun with a dot asks for hidden files even while they are not shown.
    DirectoryEntry* list = host.ListDirectory(where.c_str(), showHidden || (!begun.empty() && begun[0] == '.'));
    std::vector<Entry> matches;
    for (DirectoryEntry* e = list; e; e = e->next)
        if (std::strncmp(e->name, begun.c_str(), begun.size()) == 0)
            matches.push_back({e->name, e->isDirectory != 0});
    host.FreeDirectoryList(list);
    if (matches.empty()) {
        problem = "Nothing begins with " + diagnostics::Shown(begun);
        return;
    }
    // Cut down by each match in turn: "elite.uef" and "elixir.uef" leave "eli".
    std::string common = matches[0].name;
    for (const Entry& m : matches) {
        size_t n = 0;
        while (n < common.size() && n < m.name.size() && common[n] == m.name[n])
            ++n;
        common.resize(n);
    }
    // The text as typed is extended, not its expanded form, so "~/ga" with the one match "games"
    // becomes "~/games/" and keeps its "~".
    const size_t typedSlash = pathText.rfind('/');
    pathText = (typedSlash == std::string::npos ? "" : pathText.substr(0, typedSlash + 1)) + common;
    // The slash lets the next Tab look inside the folder.
    if (matches.size() == 1 && matches[0].folder)
        pathText += '/';
    // Cleared before Load, which may set a message of its own that must stay.
    problem.clear();
    Load(where, matches[0].name);
}

bool FileBrowser::Go()
{
    std::string path = Expanded(pathText);
    if (path.empty())
        return false;
    // A relative path starts from the folder on show, not from the process's working directory.
    if (path[0] != '/')
        path = (folder == "/" ? "" : folder) + "/" + path;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    struct stat st;
    // stat follows symbolic links, so a link to a folder is opened as a folder.
    if (::stat(path.c_str(), &st) != 0) {
        problem = "No such file or folder: " + diagnostics::Shown(pathText);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        // Editing ends only if the folder could be read; otherwise the text stays for correction
        // beside the message.
        if (Load(path, "")) {
            editing = false;
            pathText.clear();
        }
        return false;
    }
    editing = false;
    chosen = path;
    return true;
}

bool FileBrowser::EditKey(const SDL_keysym& key)
{
    switch (key.sym) {
    // Escape here leaves only the path field; it takes another, handled by Key, to close the
    // dialog.
    case SDLK_ESCAPE:
        editing = false;
        problem.clear();
        return false;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return Go();
    case SDLK_TAB: Complete(); return false;
    case SDLK_BACKSPACE:
        if (!pathText.empty())
            pathText.pop_back();
        return false;
    default: break;
    }
    // Every other Ctrl combination is swallowed, so that its letter is not added to the path.
    if (key.mod & KMOD_CTRL) {
        if (key.sym == SDLK_u)
            pathText.clear();
        return false;
    }
    if (const char c = Typed(key); c && pathText.size() < 4096)
        pathText += c;
    return false;
}

bool FileBrowser::Key(const SDL_keysym& key)
{
    // This has to come first, or letters, Backspace and Return would act on the list while a path
    // is typed.
    if (editing)
        return EditKey(key);
    if ((key.mod & KMOD_CTRL) && key.sym == SDLK_l) {
        StartEditing(folder == "/" ? "/" : folder + "/");
        return false;
    }
    // Tested before the type-ahead below, which goes by the key alone and would take the "h" as a
    // letter.
    if ((key.mod & KMOD_CTRL) && key.sym == SDLK_h) {
        ToggleHidden();
        return false;
    }
    // Goes by the character typed, not the key, since "~" may need Shift. That character becomes
    // the start of the path.
    if (const char c = Typed(key); c == '/' || c == '~') {
        StartEditing(std::string(1, c));
        return false;
    }
    switch (key.sym) {
    case SDLK_ESCAPE: chosen.clear(); return true;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return Activate();
    case SDLK_BACKSPACE: Parent(); return false;
    case SDLK_UP: Select(selected - 1); return false;
    case SDLK_DOWN: Select(selected + 1); return false;
    case SDLK_PAGEUP: Select(selected - ROWS); return false;
    case SDLK_PAGEDOWN: Select(selected + ROWS); return false;
    case SDLK_HOME: Select(0); return false;
    case SDLK_END: Select(static_cast<int>(entries.size()) - 1); return false;
    case SDLK_TAB: {
        const std::string keep = entries.empty() ? "" : entries[selected].name;
        // Adding FILTERS - 1 steps back without going below zero: with three filters, 0 becomes (0
        // + 2) % 3 = 2.
        filter = (filter + ((key.mod & KMOD_SHIFT) ? FILTERS - 1 : 1)) % FILTERS;
        Refilter(keep);
        return false;
    }
    default: break;
    }
    const int c = key.sym;
    if ((c >= SDLK_a && c <= SDLK_z) || (c >= SDLK_0 && c <= SDLK_9) || c == SDLK_PERIOD || c == SDLK_MINUS ||
        c == SDLK_UNDERSCORE || c == SDLK_SPACE)
        TypeAhead(static_cast<char>(c));
    return false;
}

int FileBrowser::RowAt(int x, int y) const
{
    if (x < LIST_X || x >= LIST_X + BOX_W - 16 || y < LIST_Y || y >= LIST_Y + ROWS * ROW)
        return -1;
    // With top at 5, a click at y 140 gives 5 + 40 / 18 = 7. Blank rows under the last entry give
    // -1.
    int i = top + (y - LIST_Y) / ROW;
    return i < static_cast<int>(entries.size()) ? i : -1;
}

bool FileBrowser::MouseDown(int x, int y, int button)
{
    if (button == SDL_BUTTON_WHEELUP || button == SDL_BUTTON_WHEELDOWN) {
        const int step = button == SDL_BUTTON_WHEELUP ? -3 : 3;
        const int n = static_cast<int>(entries.size());
        // The wheel moves the view and stops at the last full page: 20 entries allow a top of 2 at
        // most. The selection is then pulled along to stay in sight.
        top = std::max(0, std::min(top + step, std::max(0, n - ROWS)));
        if (selected < top)
            selected = top;
        if (selected >= top + ROWS)
            selected = top + ROWS - 1;
        return false;
    }
    if (button != SDL_BUTTON_LEFT)
        return false;
    if (Inside(kPathLine, x, y)) {
        // A click in a field already being edited must not replace its text.
        if (!editing)
            StartEditing(folder == "/" ? "/" : folder + "/");
        return false;
    }
    if (Inside(kHiddenBox, x, y)) {
        ToggleHidden();
        return false;
    }
    // The button follows the focus: the typed path while editing, the selected entry otherwise.
    if (Inside(kOpen, x, y))
        return editing ? Go() : Activate();
    if (Inside(kCancel, x, y)) {
        chosen.clear();
        return true;
    }
    if (Inside(kFilterLine, x, y)) {
        const std::string keep = entries.empty() ? "" : entries[selected].name;
        filter = (filter + 1) % FILTERS;
        Refilter(keep);
        return false;
    }
    int row = RowAt(x, y);
    if (row < 0)
        return false;
    const uint32_t now = SDL_GetTicks();
    // A double click needs the row to be selected already, so two quick clicks on different rows
    // only move the selection.
    const bool again = row == selected && now - clickedAt <= DOUBLE_CLICK_MS;
    clickedAt = now;
    Select(row);
    if (again) {
        // Reset so that a third quick click does not open something in the folder just loaded.
        clickedAt = 0;
        return Activate();
    }
    return false;
}

void FileBrowser::Draw(Canvas& canvas) const
{
    DrawFrame(canvas, {BOX_X, BOX_Y, BOX_W, BOX_H}, "Open");
    // The path field: the folder, or what is being typed with its cursor;
    // its end kept when it is too long.
    const std::string name = diagnostics::Shown(editing ? pathText : folder) + (editing ? "_" : "");
    // Escaped before it is cut, so characters and glyphs agree. The field fits 66, so a longer
    // path shows "..." and its last 63.
    const std::string shown = name.size() > PATH_FIT ? "..." + name.substr(name.size() - (PATH_FIT - 3)) : name;
    canvas.Text(kPathLine.x, kPathLine.y + 2, "Path:", Canvas::TEXT);
    canvas.Box(PATH_TEXT_X - 4, kPathLine.y, kPathLine.w - (PATH_TEXT_X - 4 - kPathLine.x), kPathLine.h + 1,
               editing ? 0xFF000030 : Canvas::BAR, editing ? Canvas::HIGHLIGHT : Canvas::GREYED);
    canvas.Text(PATH_TEXT_X, kPathLine.y + 2, shown, Canvas::TEXT);
    canvas.Text(kFilterLine.x, kFilterLine.y, "Files of type: ", Canvas::TEXT);
    // 15 is the length of "Files of type: " in glyphs; the box starts 4 pixels before the text.
    canvas.Box(kFilterLine.x + 15 * Canvas::GLYPH_WIDTH - 4, kFilterLine.y - 1,
               Canvas::TextWidth(FilterName(filter)) + 8, 18, Canvas::BAR);
    canvas.Text(kFilterLine.x + 15 * Canvas::GLYPH_WIDTH, kFilterLine.y, FilterName(filter), Canvas::TEXT);
    canvas.Box(LIST_X - 2, LIST_Y - 2, BOX_W - 12, ROWS * ROW + 4, 0xFF000030, Canvas::GREYED);
    for (int r = 0; r < ROWS && top + r < static_cast<int>(entries.size()); ++r) {
        const Entry& e = entries[top + r];
        const int y = LIST_Y + r * ROW;
        uint32_t colour = e.folder ? 0xFFFFFF80 : Canvas::TEXT;
        if (top + r == selected) {
            canvas.Fill(LIST_X, y, BOX_W - 16, ROW, Canvas::HIGHLIGHT);
            colour = Canvas::HIGHLIGHT_TEXT;
        }
        // A long name loses its middle, so its extension still shows.
        const std::string name = e.folder && e.name != ".." ? e.name + "/" : e.name;
        // The folder's slash is added before the cut, so it survives at the end of a long name.
        canvas.Text(LIST_X + 4, y + 1, Canvas::CutMiddle(name, NAME_FIT), colour);
    }
    canvas.Box(kHiddenBox.x, kHiddenBox.y, 16, 16, 0xFF000000, Canvas::TEXT);
    if (showHidden)
        canvas.Text(kHiddenBox.x + 4, kHiddenBox.y, "x", Canvas::TEXT);
    canvas.Text(kHiddenBox.x + 24, kHiddenBox.y, "Show hidden", Canvas::TEXT);
    // The limit of 380 ends the message at x 408, short of the Open button at 420.
    if (!problem.empty())
        canvas.Text(BOX_X + 8, BOX_Y + BOX_H - 30, problem, 0xFFFF8080, 380);
    DrawButton(canvas, {kOpen, "Open"}, false);
    DrawButton(canvas, {kCancel, "Cancel"}, false);
}
