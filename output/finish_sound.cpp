/*
 * Plays a WAV file without holding up the caller. play_finish_sound loads, opens and queues on the
 * calling thread, so failures there show in its result, then hands the device to a thread that
 * runs play. The threads stay in a list guarded by g_mutex until wait_for_finish_sounds joins
 * them, which must happen before the list is destroyed at exit.
 */
#include "output/finish_sound.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zenfir {

namespace {

std::mutex g_mutex;
std::vector<std::thread>& players() {
  static std::vector<std::thread> list;
  return list;
}

// Keeps the audio subsystem initialised for as long as a sound plays.
struct AudioSubsystem {
  // SDL counts these initialisations, so the end of one sound does not shut audio down for
  // another.
  bool ok = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  ~AudioSubsystem() {
    if (ok) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
};

void play(SDL_AudioDeviceID device, Uint32 length) {
  SDL_PauseAudioDevice(device, 0);
  // Whatever the driver reports, a sound never keeps the thread longer than its own
  // length plus a margin.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2 + length / 8000);
  while (SDL_GetQueuedAudioSize(device) > 0 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  SDL_CloseAudioDevice(device);
}

}  // namespace

bool play_finish_sound(const std::string& path) {
  if (path.empty()) return false;
  auto subsystem = std::make_shared<AudioSubsystem>();
  if (!subsystem->ok) return false;
  SDL_AudioSpec spec{};
  Uint8* data = nullptr;
  Uint32 length = 0;
  if (!SDL_LoadWAV(path.c_str(), &spec, &data, &length)) return false;
  SDL_AudioSpec obtained{};
  spec.callback = nullptr;
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &spec, &obtained, 0);
  if (device == 0) {
    SDL_FreeWAV(data);
    return false;
  }
  const bool queued = SDL_QueueAudio(device, data, length) == 0;
  // SDL_QueueAudio has copied the samples, so the buffer can go whether or not queueing worked.
  SDL_FreeWAV(data);
  if (!queued) {
    SDL_CloseAudioDevice(device);
    return false;
  }
  std::lock_guard lock(g_mutex);
  // The captured subsystem pointer keeps audio initialised until play has closed the device.
  players().emplace_back([device, length, subsystem] { play(device, length); });
  return true;
}

void wait_for_finish_sounds() {
  std::vector<std::thread> list;
  {
    std::lock_guard lock(g_mutex);
    // Joining happens on the swapped-out list, outside the lock, so a new sound can start
    // meanwhile.
    list.swap(players());
  }
  for (std::thread& t : list)
    if (t.joinable()) t.join();
}

}  // namespace zenfir
