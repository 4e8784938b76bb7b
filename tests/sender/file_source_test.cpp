// A video file as the player mode's source: decoded, scaled to the stream
// size and started over at its end, with the pictures in file order.

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/sender/test_decoder.h"
#include "tests/sender/test_video_file.h"
#include "tools/sender/video_source.h"

namespace talvek::tools {
namespace {

// Writes one 12-picture 320×240 clip for the whole suite. The path lives on the heap because it is
// static, created in SetUpTestSuite and freed in TearDownTestSuite.
class FileSourceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        path = new std::string(testing::scratch_path("clip.mkv"));
        ASSERT_TRUE(testing::write_test_video_file(*path, 320, 240, PICTURES));
    }
    static void TearDownTestSuite() {
        std::remove(path->c_str());
        delete path;
        path = nullptr;
    }

    static constexpr int PICTURES = 12;
    static std::string* path;
};

std::string* FileSourceTest::path = nullptr;

TEST_F(FileSourceTest, PicturesComeInFileOrderAndStartOverAtTheEnd) {
    std::unique_ptr<VideoSource> source = open_file_source(*path);
    ASSERT_NE(source, nullptr);
    FramePtr frame = make_yuv_frame(320, 240);
    // 17 reads show pictures 0 to 11 and then 0 to 4 again, so the file restarts with no missing
    // or repeated picture at the seam.
    for (uint32_t i = 0; i < PICTURES + 5; ++i) {
        ASSERT_TRUE(source->next(frame.get(), 1000 + i)) << "picture " << i;
        EXPECT_EQ(testing::shown_frame_number(frame.get()), i % PICTURES) << "picture " << i;
    }
}

TEST_F(FileSourceTest, PicturesAreScaledToTheStreamSize) {
    std::unique_ptr<VideoSource> source = open_file_source(*path);
    ASSERT_NE(source, nullptr);
    // 640×160 differs from the file's 320×240 in both size and shape, yet each frame keeps the
    // requested size and its picture order.
    FramePtr frame = make_yuv_frame(640, 160);
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(source->next(frame.get(), 0));
        EXPECT_EQ(frame->width, 640);
        EXPECT_EQ(frame->height, 160);
        EXPECT_EQ(testing::shown_frame_number(frame.get()), i);
    }
}

TEST(FileSource, MissingFileIsRefused) {
    EXPECT_EQ(open_file_source(testing::scratch_path("no-such-file.mkv")), nullptr);
}

// A readable file that holds no video must still make open_file_source return null.
TEST(FileSource, FileWithoutVideoIsRefused) {
    const std::string text = testing::scratch_path("notes.txt");
    FILE* f = std::fopen(text.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("not a video\n", f);
    std::fclose(f);
    EXPECT_EQ(open_file_source(text), nullptr);
    std::remove(text.c_str());
}

}  // namespace
}  // namespace talvek::tools
