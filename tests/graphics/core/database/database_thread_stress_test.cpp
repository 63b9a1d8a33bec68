// A stress test of the public entry points in full threading mode: eight
// threads, each working in a subtree of its own and in one they all share,
// create segments, open them by key, set colours, rendering options,
// visibility, text fonts, user options and modelling matrices, insert,
// show and delete shells, include a library segment, flush, delete by key
// and by pathname, and run the display update after every round, once with
// the continuous update off and once with it on, when every change ends in
// an update of its own after the lock is left (and the system's instancing
// switch is on, so that the walks give the includes they meet instances).
// Beside that, every thread inserts shells (and transformed texts, whose
// extents the updates measure into the bounding volumes) into one segment,
// opens and closes them while other threads flush that segment, asks
// Show_ entries by pathname, and checks that the system options read the
// same whatever the others do; and each thread has a part of its own
// beside the updates and edits: selections and font searches on the one
// display, its text extent, device and window information and screen
// extent asked, TSF streams written from the shared scene and read back,
// contents and segment searches, displays started while other threads
// update, and fonts defined again while they are searched. Afterwards the
// database must be whole: every object reachable from the root names
// itself through its internal key, list links and referrers agree, nothing
// deleted outlives the last update, no call reported an error, every
// display is started, and each thread finds exactly the segments and
// shells it left, and every key it deleted dead.
//
// Under ThreadSanitizer the run is the proof that the lock and the shared
// structures behind these entry points are race-free; under ASan its
// poisoned pool slots catch an item freed twice or touched after its
// release. Each run is bounded in time: five seconds under
// ThreadSanitizer, which slows every access, and one and a half elsewhere.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../quiet_driver.h"
#include "attributes/attributes.h"
#include "attributes/driver.h"
#include "database/change_marks.h"
#include "database/definitions.h"
#include "database/instancing.h"
#include "database/segments.h"
#include "update/display_queries.h"
#include "graphics/stream/binding/stream_file_toolkit.h"
#include "runtime/held_changes.h"
#include "runtime/object.h"
#include "runtime/world.h"
#include "tolvar.h"

#if defined(__SANITIZE_THREAD__)
#define STRESS_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define STRESS_UNDER_TSAN 1
#endif
#endif

namespace {

using namespace std::chrono_literals;

constexpr int STRESS_THREADS = 8;
#ifdef STRESS_UNDER_TSAN
constexpr auto STRESS_TIME = 5s;
#else
constexpr auto STRESS_TIME = 1500ms;
#endif
/* A round count no run of the time above reaches on a sane machine; it only
 * keeps a run finite should the clock misbehave. */
constexpr long ROUND_LIMIT = 1000000;
/* How many segments a thread keeps alive at most in each subtree, and how
 * many shells in each of them: small enough that segments are deleted and
 * made again all the time. */
constexpr size_t KEPT_SEGMENTS = 10;
constexpr size_t KEPT_SHELLS = 4;
/* Slots of the shell exchange in the segment every thread works in. */
constexpr int COMMON_SLOTS = 32;

constexpr const char *LIBRARY = "/stress/shared/library";
constexpr const char *COMMON = "/stress/shared/common";
/* Every thread inserts shells here, opens and closes them, and flushes it. */
constexpr const char *FLUSHED = "/stress/shared/flushed";
/* The display every thread updates, which selections and font searches
 * ask; it includes the common segment. */
constexpr const char *DISPLAY = "/stress/display";
/* Displays made (and started) while the threads run, and where TSF streams
 * are read back. */
constexpr const char *DISPLAYS = "/stress/displays";
constexpr const char *STREAMS = "/stress/streams";
/* Displays the display thread keeps alive at most. */
constexpr size_t KEPT_DISPLAYS = 2;
/* Fonts the font thread defines again and again. */
constexpr int STRESS_FONTS = 4;

/* Reports of severity error or fatal, with the first one's text. */
std::atomic<int> g_errors{0};
std::mutex g_first_error_mutex;
std::string g_first_error;

void counting_error_handler(int32_t, int32_t, int32_t severity, int32_t line_count, const char *const *lines,
                            int32_t name_count, const char *const *names)
{
    if (severity < 2)
        return;
    if (g_errors.fetch_add(1) == 0) {
        std::lock_guard<std::mutex> hold(g_first_error_mutex);
        g_first_error = std::string(name_count > 0 ? names[name_count - 1] : "?") + ": " +
                        (line_count > 0 ? lines[0] : "");
    }
}

/* The shell of the flushed segment each thread opened last: the other
 * threads look its key up while it may be freed at its close. */
std::array<std::atomic<TC_Key>, STRESS_THREADS> g_opened_shells;

/* The display the display thread made last, which other threads ask
 * about (and so may start) while it starts it; the starts of every quiet
 * display and the displays made, so that each is seen started once. */
std::mutex g_latest_display_mutex;
std::string g_latest_display;
std::atomic<int> g_display_starts{0};
std::atomic<int> g_displays_made{0};

void count_display_start(tt_display *) { ++g_display_starts; }

/* The glyphs of the fonts the font thread defines. */
const std::vector<uint8_t> STRESS_GLYPHS{GLYPH_DATA_FORMAT, 0, 0, 0, 'A', 1, 2, 3, 4, 5, 2, 0, 0, 4, 8, 0};

/* The whole TSF stream of the segment at `path`, block by block, written
 * from inside it (so that it names its contents relative to where it is
 * read back); TK_Complete when done. */
TK_Status write_stream(const char *path, std::string *out)
{
    HStreamFileToolkit tk;
    std::vector<char> block(4096);
    TK_Status status = TK_Error;
    TC_Open_Segment(path);
    for (int guard = 0; guard < 100000; ++guard) {
        int used = 0;
        status = tk.GenerateBuffer(block.data(), static_cast<int>(block.size()), used, nullptr);
        out->append(block.data(), static_cast<size_t>(used));
        if (status != TK_Pending)
            break;
    }
    TC_Close_Segment();
    return status;
}

/* A scene-bound toolkit that keeps the first message it reports. */
class noting_toolkit : public HStreamFileToolkit {
public:
    TK_Status Error(char const *message = nullptr) const override
    {
        if (first_message.empty())
            first_message = message ? message : "(no message)";
        return HStreamFileToolkit::Error(message);
    }
    mutable std::string first_message;
};

/* A segment a thread made and keeps, with the shells it put there. */
struct kept_segment {
    TC_Key key;
    std::string path;
    std::vector<TC_Key> shells;
};

/* What one thread leaves behind. */
struct worker_record {
    std::vector<kept_segment> own;      // under /stress/t<n>
    std::vector<kept_segment> shared;   // under /stress/shared, named t<n>_<serial>
    std::vector<TC_Key> dead;           // keys of objects the thread deleted
    long rounds = 0;
    int wrong_answers = 0;              // shows that did not answer what the thread had set
    std::string first_wrong;            // which one was wrong first
};

/* The shell every thread inserts: one face of `n` points, so that its size
 * tells which thread made it. */
struct thread_shell {
    std::vector<float> points;
    std::vector<int32_t> faces;
};

thread_shell make_shell(int n)
{
    thread_shell shell;
    for (int i = 0; i < n; ++i) {
        shell.points.push_back(static_cast<float>(i));
        shell.points.push_back(static_cast<float>(i * i % 7));
        shell.points.push_back(0.0f);
    }
    shell.faces.push_back(n);
    for (int i = 0; i < n; ++i)
        shell.faces.push_back(i);
    return shell;
}

int shell_points_of_thread(int thread) { return 3 + thread; }

const char *const COLORS[] = {"red", "faces=blue, edges=green", "lines=cyan", "faces=(diffuse=yellow)"};
const char *const RENDERING[] = {"force grayscale", "no force grayscale", "simple shadow=on",
                                 "attribute lock=(line weight)"};
const char *const VISIBILITY[] = {"faces=off, edges=on", "edges=off, markers=off", "faces=on", "lights=off"};
const char *const FONTS[] = {"size=12 points,bold", "italic,no bold", "rotation=10", "rotation=follow path"};

class stress_worker {
public:
    stress_worker(int thread, std::array<std::atomic<TC_Key>, COMMON_SLOTS> *common,
                  std::chrono::steady_clock::time_point deadline, TC_Key display_key)
        : thread_(thread), common_(common), deadline_(deadline), random_(1000u + static_cast<unsigned>(thread)),
          shell_(make_shell(shell_points_of_thread(thread))), display_key_(display_key)
    {
    }

    void run()
    {
        while (record.rounds < ROUND_LIMIT && std::chrono::steady_clock::now() < deadline_) {
            round();
            ++record.rounds;
        }
    }

    worker_record record;

private:
    int pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }

    /* A wrong answer, noted with the line of the check that found it. */
    void wrong(int line, const std::string &detail = "")
    {
        if (record.wrong_answers++ == 0)
            record.first_wrong = "the check at line " + std::to_string(line) + (detail.empty() ? "" : ": " + detail);
    }

    std::string own_path() { return "/stress/t" + std::to_string(thread_) + "/s" + std::to_string(serial_++); }
    std::string shared_path()
    {
        return "/stress/shared/t" + std::to_string(thread_) + "_" + std::to_string(serial_++);
    }

    void create(std::vector<kept_segment> *kept, const std::string &path)
    {
        const TC_Key key = TC_KCreate_Segment(path.c_str());
        if (key == -1) {
            wrong(__LINE__);
            return;
        }
        kept->push_back({key, path, {}});
    }

    void bury(const kept_segment &s)
    {
        record.dead.push_back(s.key);
        record.dead.insert(record.dead.end(), s.shells.begin(), s.shells.end());
    }

    /* Sets every attribute kind of the stress on the open segment and
     * reads back the one only this thread writes there. */
    void set_attributes(int round)
    {
        TC_Set_Color(COLORS[pick(4)]);
        TC_Set_Rendering_Options(RENDERING[pick(4)]);
        TC_Set_Visibility(VISIBILITY[pick(4)]);
        TC_Set_Text_Font(FONTS[pick(4)]);
        const std::string owner = "t" + std::to_string(thread_);
        const std::string options = "owner=" + owner + ", round=" + std::to_string(round);
        TC_Set_User_Options(options.c_str());
        const std::array<float, 16> matrix = matrix_of(round);
        TC_Set_Modelling_Matrix(matrix.data());
        char value[256] = {};
        TC_Show_One_User_Option("owner", value);
        if (owner != value)
            wrong(__LINE__);
        // Names that come and go: a user option, unicode option or condition
        // row is freed with its last holder while other threads parse the
        // same names, and condition expressions name them too.
        const std::string passing = std::to_string(pick(8));
        TC_Set_User_Options(("passing" + passing + "=" + owner).c_str());
        TC_UnSet_One_User_Option(("passing" + passing).c_str());
        const std::u16string wide = u"wide" + std::u16string(1, static_cast<char16_t>(u'0' + pick(8))) + u"=x";
        TC_Set_Unicode_Options(wide.c_str());
        TC_UnSet_Conditions();
        TC_Set_Conditions(("c" + passing + ", no c" + std::to_string(pick(8))).c_str());
        const std::string expression = "c" + std::to_string(pick(8)) + " and not c" + passing;
        TC_KConditional_Include(LIBRARY, expression.c_str());
        TC_UnSet_One_Condition(("c" + passing).c_str());
        char text[1024] = {};
        TC_Show_Color(text);
        TC_Show_Rendering_Options(text);
        TC_Show_Visibility(text);
        TC_Show_Text_Font(text);
        TC_Show_Net_User_Options(text);
    }

    /* The modelling matrix this thread sets in round `round`: a
     * translation that tells thread and round apart. */
    std::array<float, 16> matrix_of(int round) const
    {
        std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        m[12] = static_cast<float>(thread_);
        m[13] = static_cast<float>(round % 1000);
        return m;
    }

    /* The Show_ entries that name their segment: what this thread set on
     * its own segment there. */
    void check_by_pathname(const kept_segment &s, int round)
    {
        char value[256] = {};
        TC_QShow_One_User_Option(s.path.c_str(), "owner", value);
        if (std::string(value) != "t" + std::to_string(thread_))
            wrong(__LINE__);
        std::array<float, 16> shown{};
        shown.fill(-1.0f);
        TC_QShow_Modelling_Matrix(s.path.c_str(), shown.data());
        if (shown != matrix_of(round))
            wrong(__LINE__);
    }

    /* The system options read the same whatever the other threads do:
     * none of them changes one. */
    void check_system_options()
    {
        char value[256] = {};
        TC_Show_One_System_Option("errors", value);
        if (std::string(value) != "on")
            wrong(__LINE__);
        TC_Show_One_System_Option("c string length", value);
        if (std::string(value) != "off")
            wrong(__LINE__);
    }

    void check_shell(TC_Key shell)
    {
        int32_t points = -1, faces = -1;
        TC_Show_Shell_Size(shell, &points, &faces);
        const int n = shell_points_of_thread(thread_);
        if (points != n || faces != n + 1)
            wrong(__LINE__);
    }

    /* Works in one kept segment: attributes, shells, the library include,
     * the open shell. */
    void work_in(kept_segment *s, int round)
    {
        TC_Open_Segment_By_Key(s->key);
        set_attributes(round);
        if (s->shells.size() < KEPT_SHELLS) {
            const TC_Key shell = TC_KInsert_Shell(static_cast<int32_t>(shell_.points.size() / 3), shell_.points.data(),
                                                  static_cast<int32_t>(shell_.faces.size()), shell_.faces.data());
            if (shell == -1)
                wrong(__LINE__);
            else
                s->shells.push_back(shell);
        }
        if (pick(4) == 0)
            TC_Include_Segment(LIBRARY);
        TC_Close_Segment();
        check_by_pathname(*s, round);

        if (!s->shells.empty()) {
            const TC_Key shell = s->shells[static_cast<size_t>(pick(static_cast<int>(s->shells.size())))];
            TC_Open_Geometry(shell);
            check_shell(shell);
            TC_Close_Geometry();
        }
    }

    /* Deletes one shell by key, flushes, or deletes the whole segment by
     * key or by pathname. */
    void prune(std::vector<kept_segment> *kept)
    {
        if (kept->empty())
            return;
        const size_t i = static_cast<size_t>(pick(static_cast<int>(kept->size())));
        kept_segment &s = (*kept)[i];
        switch (pick(6)) {
        case 0:
        case 1:
            if (!s.shells.empty()) {
                const size_t j = static_cast<size_t>(pick(static_cast<int>(s.shells.size())));
                TC_Delete_By_Key(s.shells[j]);
                record.dead.push_back(s.shells[j]);
                s.shells.erase(s.shells.begin() + static_cast<std::ptrdiff_t>(j));
            }
            break;
        case 2:
            TC_Flush_Geometry(s.path.c_str());
            record.dead.insert(record.dead.end(), s.shells.begin(), s.shells.end());
            s.shells.clear();
            break;
        case 3:
            TC_Delete_By_Key(s.key);
            bury(s);
            kept->erase(kept->begin() + static_cast<std::ptrdiff_t>(i));
            break;
        case 4:
            TC_Delete_Segment(s.path.c_str());
            bury(s);
            kept->erase(kept->begin() + static_cast<std::ptrdiff_t>(i));
            break;
        default:
            break;
        }
    }

    /* The segment every thread works in, which the display includes: a
     * shell, and now and then a transformed text (which the update's draw
     * measures into the segment's bounding volume), goes into a slot of the
     * exchange, and the item it pushes out, whoever made it, is deleted
     * here, once. */
    void work_in_common()
    {
        TC_Open_Segment(COMMON);
        TC_Set_Color(COLORS[pick(4)]);
        const TC_Key shell = TC_KInsert_Shell(static_cast<int32_t>(shell_.points.size() / 3), shell_.points.data(),
                                              static_cast<int32_t>(shell_.faces.size()), shell_.faces.data());
        const TC_Key text_item = pick(4) == 0 ? TC_KInsert_Text(0.1 * thread_, 0.0, 0.0, "stress") : -1;
        char text[1024] = {};
        TC_Show_Net_Color(text);
        TC_Show_One_Net_Visibility("faces", text);
        TC_Close_Segment();
        if (shell == -1) {
            wrong(__LINE__);
            return;
        }
        for (const TC_Key item : {shell, text_item}) {
            if (item == -1)
                continue;
            const TC_Key pushed_out = (*common_)[static_cast<size_t>(pick(COMMON_SLOTS))].exchange(item);
            if (pushed_out != -1)
                TC_Delete_By_Key(pushed_out);
        }
    }

    /* The requests with a payload that depend on the payload section
     * alone, asked of the display the others update, select on and list
     * the fonts of. */
    void ask_about_the_display()
    {
        float x = 0, y = 0;
        TC_Compute_Text_Extent(DISPLAY, "stress", &x, &y);
        char value[256] = {};
        TC_Show_Device_Info(DISPLAY, "planes", value);
        const float point[3] = {0.1f * thread_, 0.0f, 0.0f};
        float out[3] = {};
        TC_Compute_Coordinates(DISPLAY, "world", point, "outer window", out);
        float left, right, bottom, top;
        TC_Compute_Screen_Extent_By_Key(display_key_, &left, &right, &bottom, &top);
    }

    /* A shell of the flushed segment is opened, read and closed while the
     * other threads flush that segment: its last holder may be this
     * thread's open entry. */
    void open_while_flushed()
    {
        TC_Open_Segment(FLUSHED);
        const TC_Key shell = TC_KInsert_Shell(static_cast<int32_t>(shell_.points.size() / 3), shell_.points.data(),
                                              static_cast<int32_t>(shell_.faces.size()), shell_.faces.data());
        TC_Close_Segment();
        TC_Open_Geometry(shell);
        g_opened_shells[static_cast<size_t>(thread_)].store(shell);
        int32_t points = -1, faces = -1;
        TC_Show_Shell_Size(shell, &points, &faces);
        look_at_opened_shells();
        TC_Show_Shell_Size(shell, &points, &faces);
        TC_Close_Geometry();
        look_at_opened_shells();
        if (pick(2) == 0) {
            // The update lets go of what the flush took, so that an open
            // entry of another thread may be its last holder.
            TC_Flush_Geometry(FLUSHED);
            TC_Update_Display();
        }
    }

    /* The shells the others have open, or had: looked up by key while
     * their close may free them. */
    void look_at_opened_shells()
    {
        char status[64] = {};
        for (int t = 0; t < STRESS_THREADS; ++t)
            if (const TC_Key key = g_opened_shells[static_cast<size_t>(t)].load(); key != -1 && t != thread_)
                TC_Show_Key_Status(key, status);
    }

    void select_on_the_display()
    {
        const double x = (pick(200) - 100) / 100.0, y = (pick(200) - 100) / 100.0;
        if (TC_Compute_Selection(DISPLAY, "", "v", x, y) > 0) {
            char path[1024] = {};
            do
                TC_Show_Selection_Pathname(path);
            while (TC_Find_Related_Selection());
        }
        TC_Compute_Selection_By_Area(DISPLAY, "", "v", -1.0, 1.0, -1.0, 1.0);
    }

    void search_fonts()
    {
        TC_Begin_Font_Search(DISPLAY, pick(2) ? "defined, generic" : "defined, families");
        char font[1024] = {};
        while (TC_Find_Font(font))
            ;
        TC_End_Font_Search();
    }

    void define_fonts()
    {
        const std::string name = "stress font " + std::to_string(pick(STRESS_FONTS));
        TC_Define_Font(name.c_str(), "", static_cast<int32_t>(STRESS_GLYPHS.size()), STRESS_GLYPHS.data());
    }

    /* The contents of the segment the others insert into and delete from,
     * and the segments they make and delete. */
    void search_contents()
    {
        TC_Begin_Contents_Search(pick(2) ? COMMON : FLUSHED, "shells, includes, subsegments");
        char type[64] = {};
        TC_Key key = -1;
        while (TC_Find_Contents(type, &key))
            ;
        TC_End_Contents_Search();
        TC_Begin_Segment_Search("/stress/shared/*");
        char segment[1024] = {};
        while (TC_Find_Segment(segment))
            ;
        TC_End_Segment_Search();
    }

    /* A stream of a segment the others change (the flushed one, whose
     * shells the writer opens while other threads flush them) or of the
     * library the others include, read back into a segment of this
     * thread's own, which then goes. Not written: the common segment (a
     * shell the writer has open may not be deleted, and the exchange there
     * counts on every deletion) and the threads' own segments (their
     * includes name segments outside the stream, which a reader refuses). */
    void stream_through()
    {
        const char *source = pick(3) ? FLUSHED : LIBRARY;
        std::string bytes;
        if (const TK_Status written = write_stream(source, &bytes); written != TK_Complete) {
            wrong(__LINE__, "writing " + std::string(source) + " answered " + std::to_string(written));
            return;
        }
        const std::string target = std::string(STREAMS) + "/t" + std::to_string(thread_);
        TC_Open_Segment(target.c_str());
        noting_toolkit reader;
        const TK_Status status = reader.ParseBuffer(bytes.data(), static_cast<int>(bytes.size()));
        TC_Close_Segment();
        TC_Delete_Segment(target.c_str());
        if (status != TK_Complete)
            wrong(__LINE__, "reading " + std::string(source) + " answered " + std::to_string(status) + " (" +
                                reader.first_message + ")");
    }

    /* A display made while the others update, started by whichever update
     * comes first; the oldest goes when there are too many. */
    void start_a_display()
    {
        const std::string path = std::string(DISPLAYS) + "/d" + std::to_string(thread_) + "_" + std::to_string(serial_++);
        TC_Open_Segment(path.c_str());
        TC_Set_Driver(quiet_driver);
        TC_Include_Segment(LIBRARY);
        TC_Close_Segment();
        displays_.push_back(path);
        ++g_displays_made;
        {
            std::lock_guard<std::mutex> hold(g_latest_display_mutex);
            g_latest_display = path;
        }
        char started[64] = {};
        TC_Show_Device_Info(path.c_str(), "started", started);
        if (displays_.size() > KEPT_DISPLAYS) {
            TC_Delete_Segment(displays_.front().c_str());
            displays_.erase(displays_.begin());
        }
    }

    /* The fonts of the display the display thread made last: the search
     * starts the display when no update has yet, so that whichever thread
     * comes first starts it, once. */
    void ask_the_latest_display()
    {
        std::string path;
        {
            std::lock_guard<std::mutex> hold(g_latest_display_mutex);
            path = g_latest_display;
        }
        if (path.empty())
            return;
        TC_Begin_Font_Search(path.c_str(), "generic");
        char font[1024] = {};
        while (TC_Find_Font(font))
            ;
        TC_End_Font_Search();
    }

    /* The part of each thread beside the updates and edits. */
    void own_part()
    {
        switch (thread_ % STRESS_THREADS) {
        case 0:
            select_on_the_display();
            break;
        case 1:
            search_fonts();
            break;
        case 2:
        case 5:
            stream_through();
            break;
        case 3:
            search_contents();
            ask_about_the_display();
            break;
        case 4:
            start_a_display();
            break;
        case 6:
            define_fonts();
            search_contents();
            ask_about_the_display();
            break;
        default:
            // One thread selects: the selection's result is the world's
            // one current event, which a second selecting thread would
            // replace under the first one's questions.
            search_fonts();
            search_contents();
            break;
        }
        // Every other thread asks for the display thread's newest display.
        if (thread_ % STRESS_THREADS != 4)
            ask_the_latest_display();
    }

    void round()
    {
        const int r = static_cast<int>(record.rounds);
        if (record.own.size() < KEPT_SEGMENTS)
            create(&record.own, own_path());
        if (record.shared.size() < KEPT_SEGMENTS / 2)
            create(&record.shared, shared_path());
        std::vector<kept_segment> &kept = pick(3) == 0 ? record.shared : record.own;
        if (!kept.empty())
            work_in(&kept[static_cast<size_t>(pick(static_cast<int>(kept.size())))], r);
        work_in_common();
        if (pick(2) == 0)
            prune(pick(3) == 0 ? &record.shared : &record.own);
        if (pick(4) == 0)
            TC_QSet_Visibility(LIBRARY, VISIBILITY[pick(4)]);
        open_while_flushed();
        own_part();
        check_system_options();
        TC_Update_Display();
    }

public:
    std::vector<std::string> displays_;  // the displays this thread made and keeps

private:

    int thread_;
    std::array<std::atomic<TC_Key>, COMMON_SLOTS> *common_;
    std::chrono::steady_clock::time_point deadline_;
    std::minstd_rand random_;
    thread_shell shell_;
    TC_Key display_key_;
    int serial_ = 0;
};

/* ---- the check of the whole database ---- */

struct database_census {
    int problems = 0;
    std::string first_problem;
    int segments = 0;
    int shells = 0;

    void problem(const std::string &what)
    {
        if (problems++ == 0)
            first_problem = what;
    }
};

/* Checks one list of a segment: each object names itself through its
 * internal key, its back link is the cell that holds it, it has an owner
 * that is the segment, a positive count, and, after the last update,
 * nothing in it is deleted. */
void check_list(database_census *census, tt_object_header **head, const tt_segment *owner, const char *what)
{
    tt_object_header **cell = head;
    for (tt_object_header *o = *head; o; o = o->next) {
        const std::string where = std::string(what) + " of a segment named '" +
                                  std::string(owner->name.text ? owner->name.text : "", static_cast<size_t>(owner->name.length)) + "'";
        if (find_internal_key_object(o->internal_key) != o)
            census->problem(where + ": an object whose internal key does not name it");
        if (o->back != cell)
            census->problem(where + ": a back link that is not its cell");
        if (o->reference_count <= 0)
            census->problem(where + ": an object without references");
        if (o->owner != &owner->header)
            census->problem(where + ": an object owned by another");
        if (o->flags & OBJECT_DELETED)
            census->problem(where + ": a deleted object after the update");
        cell = &o->next;
    }
}

void take_census(database_census *census, tt_segment *root)
{
    std::vector<tt_segment *> work{root};
    while (!work.empty()) {
        tt_segment *s = work.back();
        work.pop_back();
        ++census->segments;
        check_list(census, &s->contents, s, "contents");
        check_list(census, &s->geometry, s, "geometry");
        check_list(census, &s->attributes, s, "attributes");
        if (s->deleted_geometry)
            census->problem("deleted geometry left after the update");
        for (tt_object_header *g = s->geometry; g; g = g->next)
            if (g->type == TYPE_SHELL)
                ++census->shells;
        // Every referrer is a live include of this very segment, and every
        // include names a live segment.
        for (tt_object_header *ref = s->referrers; ref; ref = next_referrer(ref))
            if (ref->type != TYPE_INCLUDE || include_target(ref) != s || (ref->flags & OBJECT_DELETED))
                census->problem("a referrer that is not a live include of its segment");
        for (tt_object_header *c = s->contents; c; c = c->next)
            if (c->type == TYPE_INCLUDE) {
                const tt_segment *target = include_target(c);
                if (!target || !live(&target->header))
                    census->problem("an include of a segment that is gone");
            }
        for (tt_object_header *c = s->contents; c; c = c->next)
            if (c->type == TYPE_SEGMENT)
                work.push_back(reinterpret_cast<tt_segment *>(c));
    }
}

/* The shell keys a segment holds, and its subsegment count. */
std::set<TC_Key> shells_of(const tt_segment *s)
{
    std::set<TC_Key> keys;
    for (const tt_object_header *g = s->geometry; g; g = g->next)
        if (g->type == TYPE_SHELL)
            keys.insert(g->key);
    return keys;
}

int subsegments_of(const tt_segment *s)
{
    int n = 0;
    for (const tt_object_header *c = s->contents; c; c = c->next)
        n += c->type == TYPE_SEGMENT;
    return n;
}

tt_segment *segment_of_key(TC_Key key)
{
    tt_object_header *o = find_object_by_key(nullptr, key);
    return o && o->type == TYPE_SEGMENT ? reinterpret_cast<tt_segment *>(o) : nullptr;
}

/* Whether the display of the segment `path` is started and alive. */
bool started(const char *path)
{
    tt_segment *segment = segment_of_key(TC_KCreate_Segment(path));
    auto *driver = segment ? reinterpret_cast<tt_driver *>(find_live_attribute(segment->attributes, TYPE_DRIVER))
                           : nullptr;
    return driver && (driver->state & DRIVER_STARTED) && !(driver->state & DRIVER_DEAD);
}

class DatabaseThreadStressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        g_errors = 0;
        g_first_error.clear();
        // Show_Device_Info installs the display's answers for the process:
        // the tests that follow find the routines as they were.
        saved_routines_ = *display_query_routines();
    }
    void TearDown() override
    {
        quiet_driver_support::quiet_start_probe = nullptr;
        TC_Reset_System();
        set_display_query_routines(&saved_routines_);
    }
    tt_display_query_routines saved_routines_{};
};

/* The geometry keys a segment holds. */
std::set<TC_Key> items_of(const tt_segment *s)
{
    std::set<TC_Key> keys;
    for (const tt_object_header *g = s->geometry; g; g = g->next)
        keys.insert(g->key);
    return keys;
}

/* Builds the shared part of the scene, runs the eight threads and checks
 * what they leave. `options` are the system options of the run; with
 * `instancing` the system's instancing switch is on, so that the updates'
 * and the selections' walks give the includes they meet their instances. */
void run_stress(const char *options, bool instancing)
{
    TC_Define_System_Options(options);
    TC_Define_Error_Handler(counting_error_handler);
    ASSERT_EQ(_TOLVAR->threading_mode, THREADING_FULL);
    set_instancing_switch(instancing);
    for (int t = 0; t < STRESS_THREADS; ++t)
        TC_Create_Segment(("/stress/t" + std::to_string(t)).c_str());
    TC_Open_Segment(COMMON);
    TC_Set_Color_Map("red, green, blue");  // streams of it write a colour map
    TC_Set_Text_Font("transforms = on");
    TC_Close_Segment();
    TC_Create_Segment(FLUSHED);
    TC_Create_Segment(DISPLAYS);
    TC_Create_Segment(STREAMS);
    TC_Open_Segment(LIBRARY);
    // Streams of the library write a colour, a colour map and user
    // options, whose handlers read the core's answers under settings of
    // their own thread (no error reports, a raised text bound).
    TC_Set_Color("faces=red, edges=(r=0.2 g=0.4 b=0.6)");
    TC_Set_Color_Map("red, green, blue");
    TC_Set_User_Options("library=yes, note=shared by every thread");
    const thread_shell library_shell = make_shell(3);
    const TC_Key library_key = TC_KInsert_Shell(3, library_shell.points.data(), 4, library_shell.faces.data());
    TC_Close_Segment();
    ASSERT_NE(library_key, -1);
    g_display_starts = 0;
    g_displays_made = 0;
    g_latest_display.clear();
    quiet_driver_support::quiet_start_probe = count_display_start;
    set_quiet_driver_on(DISPLAY);
    TC_Open_Segment(DISPLAY);
    TC_Include_Segment(COMMON);
    TC_Include_Segment(LIBRARY);
    TC_Close_Segment();
    TC_Update_Display();
    ASSERT_TRUE(started(DISPLAY));

    std::array<std::atomic<TC_Key>, COMMON_SLOTS> common;
    for (auto &slot : common)
        slot = -1;
    for (auto &slot : g_opened_shells)
        slot = -1;
    const auto deadline = std::chrono::steady_clock::now() + STRESS_TIME;
    std::vector<stress_worker> workers;
    workers.reserve(STRESS_THREADS);
    const TC_Key display_key = TC_KCreate_Segment(DISPLAY);
    for (int t = 0; t < STRESS_THREADS; ++t)
        workers.emplace_back(t, &common, deadline, display_key);
    std::vector<std::thread> threads;
    for (auto &w : workers)
        threads.emplace_back([&w] { w.run(); });
    for (auto &t : threads)
        t.join();

    // One more update erases and releases whatever the threads deleted. A
    // change that marks for a redraw comes first: an update with nothing to
    // redraw leaves the marks, and what they hold, to the next one.
    TC_QSet_Visibility("/stress", "faces=on");
    TC_Update_Display();
    tt_world *world = _TOLVAR;
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->update_suppression, 0);
    EXPECT_EQ(g_errors.load(), 0) << g_first_error;

    database_census census;
    take_census(&census, world->root);
    EXPECT_EQ(census.problems, 0) << census.first_problem;

    for (int t = 0; t < STRESS_THREADS; ++t) {
        const worker_record &r = workers[static_cast<size_t>(t)].record;
        SCOPED_TRACE("thread " + std::to_string(t));
        EXPECT_GT(r.rounds, 0);
        EXPECT_EQ(r.wrong_answers, 0) << r.first_wrong;
        tt_segment *own_root = segment_of_key(TC_KCreate_Segment(("/stress/t" + std::to_string(t)).c_str()));
        ASSERT_NE(own_root, nullptr);
        EXPECT_EQ(subsegments_of(own_root), static_cast<int>(r.own.size()));
        for (const std::vector<kept_segment> *kept : {&r.own, &r.shared}) {
            for (const kept_segment &s : *kept) {
                tt_segment *segment = segment_of_key(s.key);
                ASSERT_NE(segment, nullptr) << s.path;
                EXPECT_EQ(TC_KCreate_Segment(s.path.c_str()), s.key) << s.path;
                EXPECT_EQ(shells_of(segment), std::set<TC_Key>(s.shells.begin(), s.shells.end())) << s.path;
                for (TC_Key shell : s.shells) {
                    int32_t points = -1, faces = -1;
                    TC_Show_Shell_Size(shell, &points, &faces);
                    EXPECT_EQ(points, shell_points_of_thread(t));
                    EXPECT_EQ(faces, shell_points_of_thread(t) + 1);
                }
            }
        }
        for (TC_Key dead : r.dead)
            EXPECT_EQ(find_object_by_key(nullptr, dead), nullptr) << "a deleted key still names an object";
    }

    // The exchange: the common segment holds exactly the shells and texts
    // still in its slots, and every one of them is a live item there.
    tt_segment *common_segment = segment_of_key(TC_KCreate_Segment(COMMON));
    ASSERT_NE(common_segment, nullptr);
    std::set<TC_Key> in_slots;
    for (auto &slot : common)
        if (slot.load() != -1)
            in_slots.insert(slot.load());
    EXPECT_EQ(items_of(common_segment), in_slots);

    // The walks' changes are made: every include under the display has its
    // instances when the switch is on, and nothing waits.
    EXPECT_FALSE(changes_held());
    if (instancing) {
        tt_segment *display = segment_of_key(display_key);
        ASSERT_NE(display, nullptr);
        for (tt_object_header *c = display->contents; c; c = c->next) {
            if (c->type == TYPE_INCLUDE) {
                EXPECT_EQ(static_cast<int>(reinterpret_cast<tt_include *>(c)->included->type),
                          static_cast<int>(TYPE_INSTANCE));
            }
        }
    }

    // Every display is started: the one all threads updated and the ones
    // the display thread made while they ran.
    EXPECT_TRUE(started(DISPLAY));
    for (const stress_worker &w : workers)
        for (const std::string &path : w.displays_)
            EXPECT_TRUE(started(path.c_str())) << path;
    EXPECT_GT(g_displays_made.load(), 0);
    EXPECT_EQ(g_display_starts.load(), 1 + g_displays_made.load()) << "each display started once";

    // The library is still whole and still only the library.
    tt_segment *library = segment_of_key(TC_KCreate_Segment(LIBRARY));
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(shells_of(library), std::set<TC_Key>{library_key});
    EXPECT_GT(census.shells, 0);
}

TEST_F(DatabaseThreadStressTest, EightThreadsLeaveTheDatabaseWhole)
{
    run_stress("multithreading", false);
}

TEST_F(DatabaseThreadStressTest, EightThreadsUnderContinuousUpdateLeaveTheDatabaseWhole)
{
    run_stress("multithreading, continuous update", true);
    EXPECT_TRUE(_TOLVAR->system_flags & SYSTEM_CONTINUOUS_UPDATE);
}

} // namespace
