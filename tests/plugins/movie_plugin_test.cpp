// ZLQ.IPL driven through its entries from this program, which runs in a test installation of its
// own: the plug-in reads the machine registry file beside it, rewritten here case by case.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "imageio/plugin_api.h"
#include "movie_test_util.h"
#include "tests/support/output_dir.h"

namespace fs = std::filesystem;
using kvtest::Psnr;

namespace {

const std::string kStage = KAVERO_STAGE_DIR;
const std::string kFakeJpegDir = KAVERO_FAKE_JPEG_DIR;

// The loaded plug-in and the addresses of its entries. If loading failed, handle and all entries
// are null.
struct Plugin {
    void* handle = nullptr;
    ImportNameProcFn name = nullptr;
    ImportExtProcFn ext = nullptr;
    ImportCapProcFn cap = nullptr;
    ImageRawInfoExProcFn rawInfo = nullptr;
    ImageDIBInfoExProcFn dibInfo = nullptr;
    ImageRawDataExProcFn rawData = nullptr;
    ImageDIBDataExProcFn dibData = nullptr;
};

const Plugin& Zlq() {
    // Loaded on the first call and kept for the rest of the program, as the entry addresses are
    // valid only while the library stays loaded. When dlopen fails, SetUp sees the null handle and
    // stops the test before its body can call through a null entry.
    static const Plugin plugin = [] {
        Plugin p;
        p.handle = dlopen((kStage + "/Importer/ZLQ.IPL").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (p.handle == nullptr)
            return p;
        p.name = reinterpret_cast<ImportNameProcFn>(dlsym(p.handle, "ImportNameProc"));
        p.ext = reinterpret_cast<ImportExtProcFn>(dlsym(p.handle, "ImportExtProc"));
        p.cap = reinterpret_cast<ImportCapProcFn>(dlsym(p.handle, "ImportCapProc"));
        p.rawInfo = reinterpret_cast<ImageRawInfoExProcFn>(dlsym(p.handle, "ImageRawInfoExProc"));
        p.dibInfo = reinterpret_cast<ImageDIBInfoExProcFn>(dlsym(p.handle, "ImageDIBInfoExProc"));
        p.rawData = reinterpret_cast<ImageRawDataExProcFn>(dlsym(p.handle, "ImageRawDataExProc"));
        p.dibData = reinterpret_cast<ImageDIBDataExProcFn>(dlsym(p.handle, "ImageDIBDataExProc"));
        return p;
    }();
    return plugin;
}

std::string Out() {
    return kvtest::OutputDir("movie").string();
}

std::string DataHome() {
    return Out() + "/data";
}

// Where the tests look for the plug-in's temporary files: below XDG_DATA_HOME, which
// SetUpTestSuite points at DataHome(). A test that switches the variable must put it back, or
// later searches would look in the wrong folder and find nothing.
std::string TempFolder() {
    return DataHome() + "/Kavero/7300/Temp";
}

// HomePath under the key the plug-in reads; with nothing, only the programs' own key has one.
void SetHomePath(const std::string& home) {
    // The text is a whole registry file with its own heading, not an addition to one. For an empty
    // home the Preference key is left out altogether rather than written with an empty value.
    std::string text =
        "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kavero\\7321]\n\"HomePath\"=\"" + kStage + "\"\n\n";
    if (!home.empty())
        text += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KAVERO\\7321\\Preference]\n\"HomePath\"=\"" + home + "\"\n\n";
    kvtest::WriteMachineRegistry(text);
}

std::vector<std::string> TmqFiles() {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code a missing folder gives an empty list instead of an exception, so an
    // empty result means either that every file was removed or that the folder was never made. The
    // rfind call tests whether the name starts with "tmq".
    for (const auto& e : fs::directory_iterator(TempFolder(), ec))
        if (e.path().filename().string().rfind("tmq", 0) == 0)
            names.push_back(e.path().filename().string());
    return names;
}

// Events of one inotify watch, read without blocking after the calls under test.
class Watch {
public:
    struct Event {
        uint32_t mask;
        std::string name;
    };
    // Events are queued from construction on, so a Watch is created after the test's own
    // preparations and just before the calls it observes. The path must exist already, or Ok()
    // returns false.
    Watch(const std::string& path, uint32_t mask) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        m_ok = m_fd >= 0 && inotify_add_watch(m_fd, path.c_str(), mask) >= 0;
    }
    ~Watch() {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool Ok() const { return m_ok; }
    std::vector<Event> Read() {
        std::vector<Event> events;
        // The alignment lets the bytes be read as inotify_event. The buffer must have room for at
        // least one event with the longest name, 16 + 256 bytes, or read would fail and the loop
        // would end as if the queue were empty.
        alignas(inotify_event) char buf[16384];
        for (;;) {
            const ssize_t n = read(m_fd, buf, sizeof buf);
            // The descriptor does not block, so an empty queue makes read return -1, which ends
            // the loop. Each Read() empties the queue, and the next one sees only newer events.
            if (n <= 0)
                return events;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                events.push_back({e->mask, e->len ? std::string(e->name) : std::string()});
                // A record is the fixed header plus len bytes of name, which include zero padding,
                // so the step uses len and not the length of the string. An event on a watched
                // file itself has len 0 and no name.
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
    }

private:
    int m_fd;
    bool m_ok = false;
};

int64_t Stride24(int width) {
    // Bytes in a 24-bit row, rounded up to a multiple of 4. A width of 90 needs 270 bytes: (2160 +
    // 31) / 32 = 68, times 4 gives 272.
    return (int64_t(width) * 24 + 31) / 32 * 4;
}

// All four image entries on one movie: both information answers and both pictures as top-down
// R, G, B rows.
struct Reading {
    // The statuses start at -1 so that an entry not yet called cannot pass for one that returned
    // 0.
    int16_t rawInfo = -1, dibInfo = -1, rawData = -1, dibData = -1;
    RawImageInfo info{};
    KvBitmapInfoHeader header{};
    std::vector<uint8_t> raw, dib;
};

// Calls the four entries in turn and records each status without stopping at a failure. Without a
// given size the one from rawInfo is used; cases in which that entry may fail pass the size
// themselves, so the buffers are large enough if a data entry still delivers the picture.
Reading ReadMovie(const std::string& path, int width = 0, int height = 0) {
    const Plugin& p = Zlq();
    Reading r;
    r.rawInfo = p.rawInfo(path.c_str(), nullptr, &r.info, 0);
    r.dibInfo = p.dibInfo(path.c_str(), nullptr, &r.header, 0);
    if (r.rawInfo == 0 && width == 0)
        width = r.info.width, height = r.info.height;
    // Failing cases still get a buffer: a test importer delivers a few bytes whatever it reads.
    const int64_t stride = Stride24(std::max(width, 4));
    // If no size is known this is 4 rows of 12 bytes, 48 in all.
    std::vector<uint8_t> raw(size_t(stride * std::max(height, 4))), dib(raw.size());
    r.rawData = p.rawData(path.c_str(), nullptr, raw.data(), nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                          0, nullptr);
    r.dibData = p.dibData(path.c_str(), nullptr, dib.data(), nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                          0, nullptr);
    // Copies width * 3 bytes from each row and leaves the padding behind. After a failed data call
    // the loop does not run and r.raw stays empty, which a comparison of sizes would notice.
    for (int y = 0; y < height && r.rawData == 0; ++y)
        r.raw.insert(r.raw.end(), raw.begin() + y * stride, raw.begin() + y * stride + width * 3);
    // The DIB has its bottom row first and stores B, G, R. Both orders are reversed here, so raw
    // and dib can be compared with the same expected picture.
    for (int y = height - 1; y >= 0 && r.dibData == 0; --y)
        for (int x = 0; x < width; ++x)
            for (int c = 2; c >= 0; --c) r.dib.push_back(dib[size_t(y * stride + x * 3 + c)]);
    return r;
}

// Made once: "-c:v" and friends for each kind, at a size that is no multiple of 16.
const std::map<std::string, std::vector<std::string>>& Movies() {
    // Made on the first call only, which must come after SetUpTestSuite has prepared the folder,
    // since later calls do not make the files again. H.264 codes whole 16 x 16 blocks, so 180 x
    // 100 is stored as 192 x 112 and must be cropped when shown.
    static const auto movies = [] {
        std::map<std::string, std::vector<std::string>> m{
            {"h264.mov", {"-frames:v", "12", "-c:v", "libx264", "-bf", "2", "-pix_fmt", "yuv420p"}},
            {"mjpeg.mov", {"-frames:v", "3", "-c:v", "mjpeg", "-q:v", "2", "-pix_fmt", "yuvj420p"}},
            {"prores.mov", {"-frames:v", "3", "-c:v", "prores_ks"}},
        };
        for (const auto& [name, encode] : m)
            EXPECT_TRUE(kvtest::MakeMovie(Out() + "/" + name, "testsrc=size=180x100:rate=25", encode))
                << name;
        return m;
    }();
    return movies;
}

std::string Movie(const std::string& name) {
    // Called for its effect, so that the file exists before its path is handed out.
    Movies();
    return Out() + "/" + name;
}

class MovieImporter : public testing::Test {
protected:
    static void SetUpTestSuite() {
        kvtest::FreshOutputDir("movie");
        // Set before any entry is called. Tests that change it later rely on the plug-in reading
        // the variable anew in each call.
        setenv("XDG_DATA_HOME", DataHome().c_str(), 1);
    }
    void SetUp() override {
        ASSERT_NE(Zlq().handle, nullptr) << dlerror();
        // Written again before every test, so a test that left a different HomePath behind does
        // not affect the next one.
        SetHomePath(kStage);
    }
};

}  // namespace

TEST_F(MovieImporter, NamingEntries) {
    const Plugin& p = Zlq();
    char name[256] = {};
    EXPECT_EQ(p.name(name), 1);
    EXPECT_STREQ(name, "MOV");
    // The zeroed array shows which slots the plug-in wrote: after one extension the second slot
    // must still be empty.
    char ext[32][8] = {};
    EXPECT_EQ(p.ext(ext, 0), 0);
    EXPECT_EQ(ext[0][0], 0) << "nothing written for a maximum of 0";
    EXPECT_EQ(p.ext(ext, 32), 1);
    EXPECT_STREQ(ext[0], ".mov");
    EXPECT_EQ(ext[1][0], 0);
    EXPECT_EQ(p.cap(), 0);
}

TEST_F(MovieImporter, FirstPictureAsFfmpegDecodesIt) {
    for (const auto& [name, encode] : Movies()) {
        SCOPED_TRACE(name);
        const std::string path = Movie(name);
        int w = 0, h = 0;
        ASSERT_TRUE(kvtest::ProbeSize(path, w, h));
        EXPECT_EQ(w, 180);
        const Reading r = ReadMovie(path);
        ASSERT_EQ(r.rawInfo, 0);
        EXPECT_EQ(r.info.width, w);
        EXPECT_EQ(r.info.height, h);
        EXPECT_EQ(r.info.channels * r.info.bitsPerChannel, 24);
        ASSERT_EQ(r.dibInfo, 0);
        EXPECT_EQ(r.header.biWidth, w);
        EXPECT_EQ(r.header.biHeight, h);
        EXPECT_EQ(r.header.biBitCount, 24);
        ASSERT_EQ(r.rawData, 0);
        ASSERT_EQ(r.dibData, 0);
        const std::vector<uint8_t> expected = kvtest::FfmpegFirstPicture(path);
        // Exact equality cannot be asked for, since the picture passes through a JPEG on its way
        // out. 30 dB allows a mean squared error of about 65.
        EXPECT_GE(Psnr(r.raw, expected), 30.0);
        EXPECT_GE(Psnr(r.dib, expected), 30.0);
    }
    EXPECT_TRUE(TmqFiles().empty());
}

TEST_F(MovieImporter, PictureAtTimeZeroComesFirstInDisplayOrder) {
    // Reordered frames: the decoder's first output is the red picture, not a later blue one.
    const std::string path = Out() + "/redblue.mov";
    // 0.4 s at 25 frames a second are 10 frames, and the box covers only frame 0 with red. The
    // backslash reaches ffmpeg and keeps the comma inside eq() from ending the filter.
    ASSERT_TRUE(kvtest::MakeMovie(path,
                                  "color=c=blue:s=64x48:r=25:d=0.4,drawbox=c=red:t=fill:enable=eq(n\\,0)",
                                  {"-c:v", "libx264", "-bf", "2", "-pix_fmt", "yuv420p"}));
    const Reading r = ReadMovie(path);
    ASSERT_EQ(r.rawData, 0);
    ASSERT_EQ(r.raw.size(), size_t(64 * 48 * 3));
    double red = 0, blue = 0;
    // Averages over the 3072 pixels tolerate coding errors at single ones. A blue frame would give
    // a red average near 0 and a blue one near 255.
    for (size_t i = 0; i < r.raw.size(); i += 3) red += r.raw[i], blue += r.raw[i + 2];
    EXPECT_GT(red / (64 * 48), 200.0);
    EXPECT_LT(blue / (64 * 48), 60.0);
}

TEST_F(MovieImporter, PictureAsTheMovieShowsIt) {
    // A 90-degree display rotation turns the picture as ffmpeg does.
    const std::string rotated = Out() + "/rotated.mov";
    // The coded frames are copied unchanged and only the rotation is added, so 180 x 100 has to
    // come out as 100 x 180.
    ASSERT_EQ(kvtest::Spawn({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", Movie("h264.mov"), "-c", "copy",
                             "-metadata:s:v", "rotate=90", rotated}),
              0);
    Reading r = ReadMovie(rotated);
    ASSERT_EQ(r.rawInfo, 0);
    EXPECT_EQ(r.info.width, 100);
    EXPECT_EQ(r.info.height, 180);
    EXPECT_EQ(r.header.biWidth, 100);
    EXPECT_EQ(r.header.biHeight, 180);
    ASSERT_EQ(r.rawData, 0);
    EXPECT_GE(Psnr(r.raw, kvtest::FfmpegFirstPicture(rotated)), 30.0);

    // Pixels twice as wide as high are stretched to twice the coded width.
    const std::string wide = Out() + "/wide.mov";
    ASSERT_TRUE(
        kvtest::MakeMovie(wide, "testsrc=size=90x100:rate=25",
                          {"-frames:v", "3", "-vf", "setsar=2/1", "-c:v", "libx264", "-pix_fmt", "yuv420p"}));
    int w = 0, h = 0;
    ASSERT_TRUE(kvtest::ProbeSize(wide, w, h));
    r = ReadMovie(wide);
    ASSERT_EQ(r.rawInfo, 0);
    // The probed width is the coded one, 90, so the plug-in must report 180; the height stays at
    // 100.
    EXPECT_EQ(r.info.width, 2 * w);
    EXPECT_EQ(r.info.height, h);
    EXPECT_EQ(r.dibData, 0);
}

// An installed copy has no settings file: the JPEG importer beside the plug-in serves.
TEST_F(MovieImporter, WithoutAnInstallationRecordTheJpegImporterBesideItServes) {
    SetHomePath("");
    const Reading r = ReadMovie(Movie("h264.mov"));
    EXPECT_EQ(r.rawInfo, 0);
    EXPECT_EQ(r.dibInfo, 0);
    EXPECT_EQ(r.rawData, 0);
    EXPECT_EQ(r.dibData, 0);
    EXPECT_EQ(r.info.width, 180);
    EXPECT_GE(Psnr(r.raw, kvtest::FfmpegFirstPicture(Movie("h264.mov"))), 30.0);
    EXPECT_TRUE(TmqFiles().empty());
}

TEST_F(MovieImporter, WithoutAUsableJpegImporterEveryEntryConcernedFails) {
    const std::string noJpeg = Out() + "/no_jpeg";
    fs::create_directories(noJpeg + "/Importer");
    struct Case {
        const char* what;
        std::string home;
        int16_t rawInfo, dibInfo, rawData, dibData;
    };
    // Expected statuses for each home folder. A missing entry in JPEG.IPL makes only the plug-in's
    // entry of the same name answer 6, while a missing JPEG.IPL fails all four.
    const Case cases[] = {
        {"no JPEG.IPL", noJpeg, 6, 6, 6, 6},
        // A test importer named JPEG.IPL that lacks one entry; its others answer 0.
        {"no ImageRawInfoExProc", kFakeJpegDir + "/no_raw_info", 6, 0, 0, 0},
        {"no ImageDIBDataExProc", kFakeJpegDir + "/no_dib_data", 0, 0, 0, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetHomePath(c.home);
        // The size is given because the info entry either fails here or reports the test
        // importer's 2 x 2.
        const Reading r = ReadMovie(Movie("h264.mov"), 180, 100);
        EXPECT_EQ(r.rawInfo, c.rawInfo);
        EXPECT_EQ(r.dibInfo, c.dibInfo);
        EXPECT_EQ(r.rawData, c.rawData);
        EXPECT_EQ(r.dibData, c.dibData);
        EXPECT_TRUE(TmqFiles().empty());
    }
}

TEST_F(MovieImporter, WhatIsNoQuickTimeMovieFails) {
    const std::string h264 = Movie("h264.mov");
    // The header at the front, so cutting the file ends it inside the header.
    const std::string front = Out() + "/front.mov";
    ASSERT_EQ(kvtest::Spawn({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", h264, "-c", "copy", "-movflags",
                             "+faststart", front}),
              0);
    const std::vector<uint8_t> whole = kvtest::ReadFile(front);
    ASSERT_GT(whole.size(), 400u);
    kvtest::WriteBytes(Out() + "/cut.mov", std::string(whole.begin(), whole.begin() + 300));
    kvtest::WriteBytes(Out() + "/empty.mov", "");
    std::string garbage(4096, 0);
    // A fixed mixing formula instead of random numbers, so every run tests the same bytes: i = 1
    // gives 324027, whose low byte is 187.
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = char((i * 2654435761u) >> 13);
    kvtest::WriteBytes(Out() + "/garbage.mov", garbage);
    // A sound movie in another container under a .mov name, so the plug-in must judge by the
    // content and not by the extension.
    ASSERT_EQ(kvtest::Spawn({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", h264, "-c", "copy", "-f", "avi",
                             Out() + "/avi.mov"}),
              0);
    // A playlist naming a local movie: no other file may be opened on its behalf.
    const std::string target = Out() + "/segment.ts";
    ASSERT_EQ(kvtest::Spawn({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", h264, "-c", "copy", target}),
              0);
    kvtest::WriteBytes(Out() + "/playlist.mov",
                       "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n" + target + "\n#EXT-X-ENDLIST\n");
    // Watching starts after ffmpeg has finished writing the target, so its own opening of the file
    // is not counted.
    Watch opens(target, IN_OPEN);
    ASSERT_TRUE(opens.Ok());
    for (const char* name : {"garbage.mov", "empty.mov", "cut.mov", "avi.mov", "playlist.mov"}) {
        SCOPED_TRACE(name);
        const Reading r = ReadMovie(Out() + "/" + name, 180, 100);
        EXPECT_EQ(r.rawInfo, 6);
        EXPECT_EQ(r.dibInfo, 6);
        EXPECT_EQ(r.rawData, 6);
        EXPECT_EQ(r.dibData, 6);
        EXPECT_TRUE(TmqFiles().empty());
    }
    EXPECT_TRUE(opens.Read().empty()) << "the playlist's target was opened";
}

TEST_F(MovieImporter, EachCallHasItsOwnTemporaryFile) {
    const std::string path = Movie("mjpeg.mov");
    RawImageInfo info{};
    ASSERT_EQ(Zlq().rawInfo(path.c_str(), nullptr, &info, 0), 0);  // the folder exists from here on
    // The call above had to make the folder first, because a watch cannot be placed on a missing
    // path. Its own temporary file came and went before the watch and is not counted.
    Watch temp(TempFolder(), IN_CREATE | IN_DELETE);
    ASSERT_TRUE(temp.Ok());
    ASSERT_EQ(Zlq().rawInfo(path.c_str(), nullptr, &info, 0), 0);
    ASSERT_EQ(Zlq().rawInfo(path.c_str(), nullptr, &info, 0), 0);
    std::vector<std::string> created;
    std::multiset<std::string> deleted;
    for (const Watch::Event& e : temp.Read()) {
        if (e.mask & IN_CREATE)
            created.push_back(e.name);
        if (e.mask & IN_DELETE)
            deleted.insert(e.name);
    }
    ASSERT_EQ(created.size(), 2u);
    EXPECT_NE(created[0], created[1]);
    // Each created name must have been deleted exactly once, and the total below rules out the
    // deletion of any other file.
    for (const std::string& name : created) {
        EXPECT_EQ(name.rfind("tmq", 0), 0u) << name;
        EXPECT_EQ(deleted.count(name), 1u) << name;
    }
    EXPECT_EQ(deleted.size(), 2u);
}

TEST_F(MovieImporter, MissingTemporaryFolderLevelsArePrivate) {
    const std::string base = Out() + "/fresh";
    setenv("XDG_DATA_HOME", (base + "/share").c_str(), 1);
    RawImageInfo info{};
    // The status is only stored here, so that the variable is restored before an assertion can
    // leave the test.
    const int16_t status = Zlq().rawInfo(Movie("mjpeg.mov").c_str(), nullptr, &info, 0);
    setenv("XDG_DATA_HOME", DataHome().c_str(), 1);
    EXPECT_EQ(status, 0);
    std::string folder = base;
    for (const char* level : {"share", "Kavero", "7300", "Temp"}) {
        folder += std::string("/") + level;
        struct stat st {};
        ASSERT_EQ(stat(folder.c_str(), &st), 0) << folder;
        // The mask includes the set-id and sticky bits, so the mode must be exactly 0700. A folder
        // made with the usual 0777 under a umask of 022 would be 0755 and fail.
        EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
    }
}

TEST_F(MovieImporter, ReadOnlyMovieIsOnlyRead) {
    const std::string path = Out() + "/readonly.mov";
    fs::copy_file(Movie("h264.mov"), path, fs::copy_options::overwrite_existing);
    // Mode 0444 does not hold back a process running as root, so the watch below is what detects
    // an opening for writing there.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    const std::vector<uint8_t> bytes = kvtest::ReadFile(path);
    // Closing a descriptor that could write reports IN_CLOSE_WRITE even when nothing was written.
    Watch closes(path, IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
    ASSERT_TRUE(closes.Ok());
    const Reading r = ReadMovie(path);
    EXPECT_EQ(r.rawInfo, 0);
    EXPECT_EQ(r.rawData, 0);
    int reads = 0;
    for (const Watch::Event& e : closes.Read()) {
        EXPECT_FALSE(e.mask & IN_CLOSE_WRITE) << "opened for writing";
        reads += (e.mask & IN_CLOSE_NOWRITE) != 0;
    }
    EXPECT_GE(reads, 1);  // repeated identical events are merged
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    // Content, modification time down to the nanosecond, and mode are compared, so rewriting the
    // same bytes would be noticed too.
    EXPECT_EQ(kvtest::ReadFile(path), bytes);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mode & 07777, 0444u);
}

TEST_F(MovieImporter, LongJapanesePathsOpen) {
    // Movie and temporary paths both well beyond 255 bytes.
    std::string folder = Out();
    // Each level takes 35 bytes, a slash, 11 characters of 3 bytes and a digit, so eight add 280.
    // The length comes from depth, because a single name may not exceed 255 bytes.
    for (int i = 0; i < 8; ++i) folder += "/長い名前の動画フォルダ" + std::to_string(i);
    fs::create_directories(folder);
    const std::string path = folder + "/運動会の動画.mov";
    ASSERT_GT(path.size(), 300u);
    fs::copy_file(Movie("h264.mov"), path, fs::copy_options::overwrite_existing);
    setenv("XDG_DATA_HOME", (folder + "/データ").c_str(), 1);
    const Reading r = ReadMovie(path);
    setenv("XDG_DATA_HOME", DataHome().c_str(), 1);
    EXPECT_EQ(r.rawInfo, 0);
    EXPECT_EQ(r.info.width, 180);
    EXPECT_EQ(r.dibInfo, 0);
    EXPECT_EQ(r.rawData, 0);
    EXPECT_EQ(r.dibData, 0);
    EXPECT_GE(Psnr(r.raw, kvtest::FfmpegFirstPicture(path)), 30.0);
}
