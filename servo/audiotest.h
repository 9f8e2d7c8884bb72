// The audio test: servo's built-in clip written to "test.mp3", the mixer set
// from a volume, and the clip played in a detached thread through the
// runtime's MP3 player. One test sound at a time.
#pragma once

namespace servo {

// The clip (servo/AudBuf.mp3, embedded by the build).
inline constexpr int kAudBufBytes = 5425;
extern const unsigned char AudBuf[kAudBufBytes];
inline constexpr const char* kTestAudioFile = "test.mp3";
// Volumes up to this set the mixer; above it the mixer stays as it is.
inline constexpr int kMaxTestVolume = 100;
// How long a new test waits for the sound before it to stop.
inline constexpr int kAudioStopWaitMs = 1000;

// The mixer level of a volume 1..100 (percent); 0 for 0.
int test_audio_level(int volume);
// Writes the clip to path unless a file of the clip's size is there (mode
// 0600). True when the file has the clip's size or all of it was written.
bool makeAudFile(const char* path);
// Sets the master volume of "/dev/mixer" to the level of volume, the same
// left (low byte) and right. True when the mixer took it.
bool turnVol(int volume);
// Thread body: plays "test.mp3" to its end.
void* AudioPlaying(void* arg);
// Stops a test sound still playing, writes the clip, sets the mixer (volume
// up to 100) and starts AudioPlaying detached. True when it started; prints
// "TestAudio=%d\n".
bool TestAudio(int volume);
// Command 0xA7: [5] volume; the standard answer with TestAudio's result.
void cmd_audio_test(const unsigned char* frame, int len, int channel);
// Tests: waits up to ms for no test sound to play; true when none does.
bool wait_audio_test_idle(int ms);

}  // namespace servo
