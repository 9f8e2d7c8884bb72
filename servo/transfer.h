// File transfers over the PC link: downloads (0x10..0x12) into the working
// directory, a medium, the package loader or the flash partitions, and
// uploads (0x17, 0x13..0x15, the final 0x16) behind the upload password.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace servo {

// The process-wide transfer buffer: grows only, kept between transfers.
// FileBuf_Alloc: false when the memory is not there (the old buffer kept).
bool FileBuf_Alloc(size_t size);
// The buffer, allocated at the recorded size when it was freed (null when
// that fails or nothing was ever recorded).
unsigned char* FileBuf_GetBuf();
void FileBuf_Free();

// A download is collected here; for a package it moves on to the loader.
extern std::vector<unsigned char> file_buffer_temp;

// Transfer state.
extern char up_down_load_filename[20];
extern uint32_t file_size;
extern int file_total_packages;
extern size_t file_buffer_index;
extern int last_package_number;
extern int download_status;
extern int file_current_package_size;
// Upload guard: the digest 0x13 must meet, set by a successful 0x13.
extern unsigned char upload_password[16];
extern int upload_password_check;

// Chunks in which a download is written, with a chunk answer after each.
inline constexpr size_t kWriteChunkBytes = 16384;
// Wrong upload passwords taken before the 0xFF answers.
inline constexpr int kPasswordTries = 6;

// The two handlers (link_handler form): 0x10..0x12 and 0x17, 0x13..0x15.
void file_download(const unsigned char* frame, int len, int channel);
void file_upload(const unsigned char* frame, int len, int channel);

// The project's upload-password digest into upload_password (kept when no
// project opens or its records do not lie in the file).
void get_upload_password();

// The sum of the 32-bit little-endian words of an image, a short last word
// filled with zeros.
uint32_t image_word_sum(const unsigned char* data, size_t n);

// Ends any transfer and frees both buffers (0x0F, 0x45).
void free_transfer_buffers();

// Installs 0x10..0x17 into the command table.
void install_file_commands();

// Every transfer global to its start value (tests).
void reset_transfer();

}  // namespace servo
