// SDL, which plays the chime, is loaded at run time rather than linked to the
// program: linked, its library and the thirty-odd libraries it brings would
// be loaded and bound before main, on the way to the first window. Loaded
// here, that work can run on a thread of its own while the windows are built.
// SDL's headers still give the types, constants and macros.
#pragma once

#include <SDL.h>

namespace media::sdl {

/// The functions of SDL the program calls, resolved from SDL's library.
struct Functions {
    decltype(&SDL_GetError) GetError;
    decltype(&SDL_SetError) SetError;
    decltype(&SDL_ClearError) ClearError;
    decltype(&SDL_SetHint) SetHint;
    decltype(&SDL_SetHintWithPriority) SetHintWithPriority;
    decltype(&SDL_ResetHint) ResetHint;
    decltype(&SDL_AudioInit) AudioInit;
    decltype(&SDL_AudioQuit) AudioQuit;
    decltype(&SDL_OpenAudioDevice) OpenAudioDevice;
    decltype(&SDL_PauseAudioDevice) PauseAudioDevice;
    decltype(&SDL_GetAudioDeviceStatus) GetAudioDeviceStatus;
    decltype(&SDL_LockAudioDevice) LockAudioDevice;
    decltype(&SDL_UnlockAudioDevice) UnlockAudioDevice;
    decltype(&SDL_CloseAudioDevice) CloseAudioDevice;
    decltype(&SDL_RWFromConstMem) RWFromConstMem;
    decltype(&SDL_LoadWAV_RW) LoadWAV_RW;
    decltype(&SDL_FreeWAV) FreeWAV;
    decltype(&SDL_BuildAudioCVT) BuildAudioCVT;
    decltype(&SDL_ConvertAudio) ConvertAudio;
    decltype(&SDL_TLSCleanup) TLSCleanup;
};

/// SDL 2's library as the dynamic loader finds it.
inline constexpr char kLibrary[] = "libSDL2-2.0.so.0";

/// SDL's functions, from kLibrary: loaded by the first call, from any thread;
/// later calls return the same table at once. Raises EMCIDeviceError naming
/// the library and the loader's reason when the library or one of the
/// functions cannot be found; the next call tries again.
const Functions &Load();

/// The functions resolved from the library at path (a file name is looked
/// for as the dynamic loader looks for libraries). Raises EMCIDeviceError as
/// Load does.
Functions LoadFrom(const char *path);

} // namespace media::sdl
