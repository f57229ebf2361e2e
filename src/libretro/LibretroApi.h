/*
 * Fixes the binary contract between the core and the program that loads it, so numeric values,
 * field order and parameter types must stay exactly as they are. The front end hands over its
 * callbacks through the retro_set_ functions, the environment one first. Through that callback the
 * core sends a command number with a pointer to the matching struct, both to ask and to announce.
 * After retro_load_game succeeds, each retro_run reads input and pushes one picture and its sound
 * back through the other callbacks.
 */
#pragma once
// Our own declarations of the libretro API (version 1), written from its
// published contract: the types, constants and entry points a libretro core
// exports and the front end calls. Only what this core uses is declared.
#include <cstddef>
#include <cstdint>

extern "C" {

constexpr unsigned RETRO_API_VERSION = 1;

// Input devices and the joypad's buttons.
constexpr unsigned RETRO_DEVICE_NONE = 0;
constexpr unsigned RETRO_DEVICE_JOYPAD = 1;
constexpr unsigned RETRO_DEVICE_KEYBOARD = 3;
enum : unsigned {
    RETRO_DEVICE_ID_JOYPAD_B = 0,
    RETRO_DEVICE_ID_JOYPAD_Y = 1,
    RETRO_DEVICE_ID_JOYPAD_SELECT = 2,
    RETRO_DEVICE_ID_JOYPAD_START = 3,
    RETRO_DEVICE_ID_JOYPAD_UP = 4,
    RETRO_DEVICE_ID_JOYPAD_DOWN = 5,
    RETRO_DEVICE_ID_JOYPAD_LEFT = 6,
    RETRO_DEVICE_ID_JOYPAD_RIGHT = 7,
    RETRO_DEVICE_ID_JOYPAD_A = 8,
    RETRO_DEVICE_ID_JOYPAD_X = 9,
    RETRO_DEVICE_ID_JOYPAD_L = 10,
    RETRO_DEVICE_ID_JOYPAD_R = 11,
};

constexpr unsigned RETRO_REGION_PAL = 1;

constexpr unsigned RETRO_MEMORY_SAVE_RAM = 0;
constexpr unsigned RETRO_MEMORY_SYSTEM_RAM = 2;

// Environment commands.
enum : unsigned {
    // The command alone decides what the untyped data pointer refers to: a retro_message here, a
    // const char* to fill in for the directories, a bool for GET_VARIABLE_UPDATE. The compiler
    // cannot catch a mismatch.
    RETRO_ENVIRONMENT_SET_MESSAGE = 6,
    RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY = 9,
    RETRO_ENVIRONMENT_SET_PIXEL_FORMAT = 10,
    RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS = 11,
    RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK = 12,
    RETRO_ENVIRONMENT_SET_DISK_CONTROL_INTERFACE = 13,
    RETRO_ENVIRONMENT_GET_VARIABLE = 15,
    RETRO_ENVIRONMENT_SET_VARIABLES = 16,
    RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE = 17,
    RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME = 18,
    RETRO_ENVIRONMENT_GET_LOG_INTERFACE = 27,
    RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY = 31,
    RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO = 32,
    RETRO_ENVIRONMENT_SET_SUBSYSTEM_INFO = 34,
    RETRO_ENVIRONMENT_SET_GEOMETRY = 37,
    // Asked before offering disc control: a refusal or version 0 makes the core offer the plain
    // interface instead of the extended one.
    RETRO_ENVIRONMENT_GET_DISK_CONTROL_INTERFACE_VERSION = 57,
    RETRO_ENVIRONMENT_SET_DISK_CONTROL_EXT_INTERFACE = 58,
};

// The core asks for XRGB8888 while loading, and a front end that refuses it makes the load fail.
enum retro_pixel_format {
    RETRO_PIXEL_FORMAT_0RGB1555 = 0,
    RETRO_PIXEL_FORMAT_XRGB8888 = 1,
    RETRO_PIXEL_FORMAT_RGB565 = 2,
};

enum retro_log_level {
    RETRO_LOG_DEBUG = 0,
    RETRO_LOG_INFO = 1,
    RETRO_LOG_WARN = 2,
    RETRO_LOG_ERROR = 3,
};

// Key codes of the keyboard callback: printable ASCII as itself (letters in
// lower case), the rest as below.
enum retro_key : unsigned {
    RETROK_UNKNOWN = 0,
    RETROK_BACKSPACE = 8,
    RETROK_TAB = 9,
    RETROK_RETURN = 13,
    RETROK_ESCAPE = 27,
    RETROK_SPACE = 32,
    RETROK_DELETE = 127,
    RETROK_KP0 = 256,
    RETROK_KP_ENTER = 271,
    RETROK_UP = 273,
    RETROK_DOWN = 274,
    RETROK_RIGHT = 275,
    RETROK_LEFT = 276,
    RETROK_INSERT = 277,
    RETROK_HOME = 278,
    RETROK_END = 279,
    RETROK_PAGEUP = 280,
    RETROK_PAGEDOWN = 281,
    // F1 to F12 run without gaps, so F10 is RETROK_F1 + 9 = 291, as the core's key table writes
    // it.
    RETROK_F1 = 282,
    RETROK_F12 = 293,
    RETROK_CAPSLOCK = 301,
    RETROK_RSHIFT = 303,
    RETROK_LSHIFT = 304,
    RETROK_RCTRL = 305,
    RETROK_LCTRL = 306,
    RETROK_RALT = 307,
    RETROK_LALT = 308,
    // Sizes the core's per-key array, so valid indexes are 0 to 322; KeyEvent drops larger codes
    // before indexing.
    RETROK_LAST = 323,
};

// Bits that combine: SHIFT with CTRL is 1 + 2 = 3.
enum retro_mod : uint16_t {
    RETROKMOD_NONE = 0,
    RETROKMOD_SHIFT = 1,
    RETROKMOD_CTRL = 2,
    RETROKMOD_ALT = 4,
    RETROKMOD_META = 8,
    RETROKMOD_NUMLOCK = 16,
    RETROKMOD_CAPSLOCK = 32,
    RETROKMOD_SCROLLOCK = 64,
};

// The duration counts frames, not milliseconds: 240 frames at 50 a second last 4.8 seconds.
struct retro_message {
    const char* msg;
    unsigned frames;
};

// Serves two ways: in the options list `value` holds the description and choices, while for
// GET_VARIABLE the core sets `key` and the front end fills in `value`. A pair of nulls ends a
// list.
struct retro_variable {
    const char* key;
    const char* value;
};

struct retro_input_descriptor {
    unsigned port;
    unsigned device;
    unsigned index;
    unsigned id;
    const char* description;
};

struct retro_game_info {
    const char* path;
    const void* data;
    size_t size;
    const char* meta;
};

struct retro_system_info {
    const char* library_name;
    const char* library_version;
    const char* valid_extensions;  // "uef|csw|ssd"
    // True here because the core opens the content by its path and never looks at `data`.
    bool need_fullpath;
    bool block_extract;
};

struct retro_game_geometry {
    unsigned base_width;
    unsigned base_height;
    unsigned max_width;
    unsigned max_height;
    // The shape shown on screen, independent of the pixel counts: 640 / 512 is 1.25, yet the core
    // may ask for 4:3.
    float aspect_ratio;
};

struct retro_system_timing {
    double fps;
    double sample_rate;
};

struct retro_system_av_info {
    retro_game_geometry geometry;
    retro_system_timing timing;
};

// Takes a printf format, so variable text belongs in an argument; as the format, a '%' in it would
// be interpreted.
typedef void (*retro_log_printf_t)(retro_log_level level, const char* format, ...);
struct retro_log_callback {
    retro_log_printf_t log;
};

typedef void (*retro_keyboard_event_t)(bool down, unsigned keycode, uint32_t character, uint16_t key_modifiers);
struct retro_keyboard_callback {
    retro_keyboard_event_t callback;
};

// Disc control: eject, swap and insert by index.
typedef bool (*retro_set_eject_state_t)(bool ejected);
typedef bool (*retro_get_eject_state_t)();
typedef unsigned (*retro_get_image_index_t)();
typedef bool (*retro_set_image_index_t)(unsigned index);
typedef unsigned (*retro_get_num_images_t)();
// Without a file this removes the image and later indexes move down: taking out 1 of 0, 1, 2 turns
// 2 into 1.
typedef bool (*retro_replace_image_index_t)(unsigned index, const retro_game_info* info);
// Appends an empty place that replace_image_index then fills.
typedef bool (*retro_add_image_index_t)();
struct retro_disk_control_callback {
    retro_set_eject_state_t set_eject_state;
    retro_get_eject_state_t get_eject_state;
    retro_get_image_index_t get_image_index;
    retro_set_image_index_t set_image_index;
    retro_get_num_images_t get_num_images;
    retro_replace_image_index_t replace_image_index;
    retro_add_image_index_t add_image_index;
};

// The extended disc control (interface version 1): the above, then the
// image the front end last had in (set before retro_load_game), an image's
// file and its label.
typedef bool (*retro_set_initial_image_t)(unsigned index, const char* path);
// `length` includes the terminating zero: with 5, "game.ssd" comes back as "game".
typedef bool (*retro_get_image_path_t)(unsigned index, char* path, size_t length);
typedef bool (*retro_get_image_label_t)(unsigned index, char* label, size_t length);
// The first seven members repeat the plain interface in the same order; the core fills both
// structs by position, so reordering would misdirect calls.
struct retro_disk_control_ext_callback {
    retro_set_eject_state_t set_eject_state;
    retro_get_eject_state_t get_eject_state;
    retro_get_image_index_t get_image_index;
    retro_set_image_index_t set_image_index;
    retro_get_num_images_t get_num_images;
    retro_replace_image_index_t replace_image_index;
    retro_add_image_index_t add_image_index;
    retro_set_initial_image_t set_initial_image;
    retro_get_image_path_t get_image_path;
    retro_get_image_label_t get_image_label;
};

// Subsystems: kinds of content made of several files, loaded together by
// retro_load_game_special(id, files, count). A list ends with an entry of
// nulls.
struct retro_subsystem_memory_info {
    const char* extension;
    unsigned type;
};
struct retro_subsystem_rom_info {
    const char* desc;
    const char* valid_extensions;
    bool need_fullpath;
    bool block_extract;
    bool required;
    const retro_subsystem_memory_info* memory;
    unsigned num_memory;
};
struct retro_subsystem_info {
    const char* desc;
    const char* ident;
    const retro_subsystem_rom_info* roms;
    unsigned num_roms;
    // Comes back as the `type` argument of retro_load_game_special, whose files follow the order
    // of `roms`.
    unsigned id;
};

// The front end's callbacks.
typedef bool (*retro_environment_t)(unsigned cmd, void* data);
// `pitch` is the distance in bytes between the starts of two rows, at least 640 * 4 = 2560 for
// this core's pictures.
typedef void (*retro_video_refresh_t)(const void* data, unsigned width, unsigned height, size_t pitch);
typedef void (*retro_audio_sample_t)(int16_t left, int16_t right);
// A frame is a left and right pair, so `data` holds 2 * frames values.
typedef size_t (*retro_audio_sample_batch_t)(const int16_t* data, size_t frames);
// Called once a frame before any input_state query, which reports what this poll gathered.
typedef void (*retro_input_poll_t)();
typedef int16_t (*retro_input_state_t)(unsigned port, unsigned device, unsigned index, unsigned id);

// The core's entry points.
#define RETRO_API __attribute__((visibility("default")))
// Arrives before retro_init, so its implementation cannot rely on anything set up there.
RETRO_API void retro_set_environment(retro_environment_t);
RETRO_API void retro_set_video_refresh(retro_video_refresh_t);
RETRO_API void retro_set_audio_sample(retro_audio_sample_t);
RETRO_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t);
RETRO_API void retro_set_input_poll(retro_input_poll_t);
RETRO_API void retro_set_input_state(retro_input_state_t);
RETRO_API void retro_init();
RETRO_API void retro_deinit();
RETRO_API unsigned retro_api_version();
RETRO_API void retro_get_system_info(retro_system_info* info);
RETRO_API void retro_get_system_av_info(retro_system_av_info* info);
RETRO_API void retro_set_controller_port_device(unsigned port, unsigned device);
RETRO_API void retro_reset();
RETRO_API void retro_run();
// The front end sizes its buffer from this, so the core returns a constant that fits any state
// instead of the current state's length.
RETRO_API size_t retro_serialize_size();
RETRO_API bool retro_serialize(void* data, size_t size);
RETRO_API bool retro_unserialize(const void* data, size_t size);
RETRO_API void retro_cheat_reset();
RETRO_API void retro_cheat_set(unsigned index, bool enabled, const char* code);
RETRO_API bool retro_load_game(const retro_game_info* game);
RETRO_API bool retro_load_game_special(unsigned type, const retro_game_info* info, size_t count);
RETRO_API void retro_unload_game();
RETRO_API unsigned retro_get_region();
RETRO_API void* retro_get_memory_data(unsigned id);
RETRO_API size_t retro_get_memory_size(unsigned id);

}  // extern "C"
