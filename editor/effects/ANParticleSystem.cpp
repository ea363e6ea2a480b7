/*
 * Rebuilds the particles of an effect for a given time and supplies the sprite pictures they are
 * drawn with. A step drops the old list, rewinds the random sequence to its seed and emits a
 * particle for each birth up to that time, so the state depends on no earlier step. Sprite names
 * come from comma-separated lists and are looked up in a writable sprite folder, which is filled
 * from the program's own folder or by download. Downloading happens only in EnsureParticleSprites,
 * so it has to run before the sprites are loaded; a picture still absent then becomes a white
 * square. The folder and address overrides are process-wide and share one lock.
 */
#include "effects/ANParticleSystem.h"

#include <algorithm>
#include <cwchar>
#include <mutex>
#include <new>

#include "effects/ANEffectSettings.h"
#include "effects/ANParticleDraw.h"
#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LPath.h"
#include "image/LImageConvert.h"
#include "net/LHttpClient.h"

// A name's place in the list becomes its sprite index when LoadSpriteList loads it, so reordering
// the names changes which picture a particle's spriteIndex shows.
const wchar_t* const AN_SNOWFLAKE_SPRITES =
    L"flake01.png,flake01-dof1.png,flake01-dof2.png,flake02.png,flake02-dof1.png,flake02-dof2.png,flake03.png,"
    L"flake03-dof1.png,flake03-dof2.png,flake04.png,flake04-dof1.png,flake04-dof2.png,flake05.png,flake05-dof1.png,"
    L"flake05-dof2.png,flake06.png,flake06-dof1.png,flake06-dof2.png,flake07.png,flake07-dof1.png,flake07-dof2.png,"
    L"flake08.png,flake08-dof1.png,flake08-dof2.png,flake09.png,flake09-dof1.png,flake09-dof2.png,flake10.png,"
    L"flake10-dof1.png,flake10-dof2.png,flake11.png,flake11-dof1.png,flake11-dof2.png";
const wchar_t* const AN_PETAL_SPRITES =
    L"petalsprite1.png,petalsprite2.png,petalsprite3.png,petalsprite4.png,petalsprite5.png";
const wchar_t* const AN_FLAME_SPRITES = L"flame1.png,flame2.png,flame3.png,flame4.png,flame5.png,flame6.png,flame7.png";

namespace {

constexpr const wchar_t* kSpriteFolderName = L"ParticleSprites";
// Where the component server keeps the sprite packs.
constexpr const wchar_t* kSpriteAddress = L"https://components.qorvel.example/components/particlesprites/";
wchar_t g_addressOverride[L_PATH_UNITS] = {};
constexpr int kMissingSpriteSide = 512;
constexpr size_t kMaxSpriteName = 259;

// Guards both overrides, the folder and the address declared above it.
std::mutex g_folderLock;
wchar_t g_folderOverride[L_PATH_UNITS] = {};

// Cuts the next name of a comma-separated list into name (at most 259
// units, the rest of an overlong name dropped); answers the position after
// it, or null at the end of the list.
const wchar_t* NextListName(const wchar_t* list, wchar_t* name) {
  // Only the terminator ends the walk: "a,,b" gives "a", an empty name and "b", while "a," gives
  // just "a". The buffer must hold kMaxSpriteName + 1 units.
  if (!list || !*list) return nullptr;
  const wchar_t* end = list;
  while (*end && *end != L',') ++end;
  const size_t n = std::min(static_cast<size_t>(end - list), kMaxSpriteName);
  wmemcpy(name, list, n);
  name[n] = 0;
  // After the last name this points at the terminator, not null, so the caller still handles that
  // name and the next call ends the loop.
  return *end ? end + 1 : end;
}

bool JoinSpritePath(wchar_t* path, const wchar_t* folder, const wchar_t* name) {
  // The 2 extra units leave room for a separator and the terminator.
  if (!folder[0] || !name || !*name || wcslen(folder) + wcslen(name) + 2 > L_PATH_UNITS) return false;
  JoinPath(path, folder, name);
  return true;
}

bool GetProgramSpriteFolder(wchar_t* folder) {
  wchar_t exe[L_PATH_UNITS + 1];
  const DWORD n = GetModuleFileNameW(nullptr, exe, L_PATH_UNITS + 1);
  // A truncated path comes back with a length equal to the buffer size, so this test rejects it
  // along with paths too long for the folder buffers.
  if (n == 0 || n >= L_PATH_UNITS) return false;
  wchar_t parent[L_PATH_UNITS];
  GetParentFolder(parent, exe);
  return JoinSpritePath(folder, parent, kSpriteFolderName);
}

// A sprite as the renderers read it: every format converted to BGRA32, the
// one GDI+ draws with alpha and the glow reads. False when it cannot be read.
bool LoadSpriteFile(const wchar_t* path, LImage* image) {
  // On failure the image may hold an unconverted picture; LoadSpriteOrSquare clears it before
  // reusing it.
  if (!LImage::LoadFile(path, image, 0) || !image->IsValid()) return false;
  if (image->format == L_PIXEL_FORMAT_BGRA32) return true;
  LImage converted;
  LImageInfo header;
  header.Init(L_PIXEL_FORMAT_BGRA32, image->width, image->height);
  converted.SetInfo(header);
  if (!ConvertImage(*image, converted)) return false;
  converted.MoveTo(*image);
  return true;
}

// The named sprite from the sprite folder, or the opaque white square that
// stands for a missing one.
void LoadSpriteOrSquare(const wchar_t* name, LImage* image) {
  wchar_t path[L_PATH_UNITS];
  // FindParticleSprite also answers true for a file that is not there, hence the separate
  // PathExists.
  if (FindParticleSprite(name, path) && PathExists(path) && LoadSpriteFile(path, image)) return;
  image->Clear();
  if (image->Allocate(L_PIXEL_FORMAT_BGRA32, kMissingSpriteSide, kMissingSpriteSide)) image->Fill(0xFFFFFFFFu);
}

}  // namespace

// The sprite is a box centred on (cx, cy), its scaled sides truncated to whole pixels: width 101
// at scale 0.5 gives 50, so cx 10 spans -15 to 35. Touching the frame's edge does not count as
// visible, nor does a box of zero size.
bool IsSpriteVisible(int32_t cx, int32_t cy, float scale, int32_t width, int32_t height, const RECT& frame) {
  const int32_t sw = static_cast<int32_t>(scale * static_cast<float>(width));
  const int32_t sh = static_cast<int32_t>(scale * static_cast<float>(height));
  // 64-bit sums keep a centre near the int32 limits from overflowing.
  const int64_t left = static_cast<int64_t>(cx) - sw / 2;
  const int64_t top = static_cast<int64_t>(cy) - sh / 2;
  const int64_t right = left + sw;
  const int64_t bottom = top + sh;
  return std::max<int64_t>(left, frame.left) < std::min<int64_t>(right, frame.right) &&
         std::max<int64_t>(top, frame.top) < std::min<int64_t>(bottom, frame.bottom);
}

ANParticle::ANParticle(POINT start, int32_t birth, int32_t lifetime, uint32_t spriteIndex, int32_t width,
                       int32_t height, uint32_t colour, float rotation, float scale, float opacity)
    : width(width),
      height(height),
      colour(colour),
      x(start.x),
      y(start.y),
      rotation(rotation),
      scale(scale),
      opacity(opacity),
      birth(birth),
      lifetime(lifetime),
      spriteIndex(spriteIndex) {}

// These answers stay the same for the particle's whole life; the time argument is ignored.
void ANParticle::GetColor(uint32_t* out, int32_t) const { *out = colour; }
float ANParticle::GetOpacity(int32_t) const { return opacity; }
float ANParticle::GetScale(int32_t) const { return scale; }
float ANParticle::GetRotation(int32_t) const { return rotation; }

// The caller passes the centre for that time, since x and y hold only the start point.
bool ANParticle::IsVisibleAt(int32_t time, const RECT& frame, int32_t cx, int32_t cy) const {
  return IsSpriteVisible(cx, cy, GetScale(time), width, height, frame);
}

ANTrailParticle::ANTrailParticle(int32_t length, int32_t birth, uint32_t colour, float width, float opacity,
                                 ANTrailPoint start, ANTrailPoint end, int32_t lifetime, float gravity)
    : length(length),
      birth(birth),
      colour(colour),
      width(width),
      opacity(opacity),
      start(start),
      end(end),
      lifetime(lifetime),
      gravity(gravity) {}

void ANTrailParticle::GetColor(uint32_t* out, int32_t, float) const { *out = colour; }
float ANTrailParticle::GetOpacity(int32_t, float) const { return opacity; }
float ANTrailParticle::GetWidth(int32_t, float) const { return width; }

// Reads next before deleting the node that holds it; a null head is fine.
void DeleteParticleList(ANParticle* head) {
  while (head) {
    ANParticle* next = head->next;
    delete head;
    head = next;
  }
}

void DeleteTrailList(ANTrailParticle* head) {
  while (head) {
    ANTrailParticle* next = head->next;
    delete head;
    head = next;
  }
}

ANParticleSystem::ANParticleSystem(ANEffectSettings* settings, const LVideoFormat& format, int32_t duration,
                                   int spriteCount)
    : settings_(settings),
      format_(format),
      duration_(duration),
      state_(kDefaultSeed),
      seed_(kDefaultSeed),
      spriteCount_(std::max(spriteCount, 0)) {
  // When this allocation fails, sprites_ is null while spriteCount_ stays positive, so code
  // reaching a sprite has to test the pointer as well as the index.
  if (spriteCount_ > 0) sprites_ = new (std::nothrow) LImage[spriteCount_];
}

ANParticleSystem::~ANParticleSystem() {
  DeleteParticleList(particles_);
  delete[] sprites_;
}

// Emits births in rising order and stops at the first one after time or at the end of the
// duration. With a rate of 400 the interval is 2.5 ms, so a step to time 6 emits births 0, 2 and 5
// and stops at 7. False means the settings were refused, which leaves the list empty, or an emit
// failed, which leaves the particles made so far.
bool ANParticleSystem::Step(int32_t time) {
  if (duration_ == 0) return true;
  ClearParticles();
  // Restarting the sequence gives a particle the same random numbers in every step; without it the
  // particles would jump from frame to frame.
  state_ = seed_;
  const int32_t* pf = settings_ ? settings_->GetStoredInteger(0) : nullptr;
  const int32_t* lt = settings_ ? settings_->GetStoredInteger(1) : nullptr;
  // A negative rate would give births running backwards without end.
  if (!pf || !lt || !AcceptsRate(*pf) || *pf < 0) return false;
  const double interval = 1000.0 / *pf;
  for (int64_t k = 0;; ++k) {
    // Multiplying by k instead of adding the interval up keeps rounding errors from accumulating
    // over many births.
    const double exact = interval * static_cast<double>(k);
    // Checked before the cast, because converting a double beyond the int32 range is undefined.
    if (exact >= 2147483648.0) return true;
    const int32_t birth = static_cast<int32_t>(exact);
    if (birth > time || birth >= duration_) return true;
    if (!EmitParticle(birth, time)) return false;
  }
}

LImage* ANParticleSystem::GetSprite(const ANParticle& particle) {
  if (!sprites_ || spriteCount_ == 0) return nullptr;
  // An index outside the array falls back to the first sprite.
  return particle.spriteIndex < static_cast<uint32_t>(spriteCount_) ? &sprites_[particle.spriteIndex] : &sprites_[0];
}

// A linear congruential step on 31 bits of state, returning the upper 15 bits, so 0..32767. From
// state 1 the new state is 2745024 and the result 41.
int32_t ANParticleSystem::NextRandom() {
  state_ = (state_ * 214013u + 2531011u) & 0x7FFFFFFFu;
  return static_cast<int32_t>(state_ >> 16);
}

// The factor is about 1/32767, so the result runs from 0 up to about 1, with the upper end
// included.
float ANParticleSystem::RandomUnit() { return static_cast<float>(NextRandom()) * 3.0518509e-05f; }

double ANParticleSystem::RandomUnitDouble() { return NextRandom() * (1.0 / 32767.0); }

void ANParticleSystem::SetSeed(uint32_t seed) { seed_ = state_ = seed; }

uint32_t ANParticleSystem::FrameWidth() const { return static_cast<uint32_t>(format_.frameFormat.width); }
uint32_t ANParticleSystem::FrameHeight() const { return static_cast<uint32_t>(format_.frameFormat.height); }

LImage* ANParticleSystem::SpriteAt(int i) { return sprites_ && i >= 0 && i < spriteCount_ ? &sprites_[i] : nullptr; }

// The caller takes over the array and must free it with delete[]. The draw cache goes too, and
// DrawCache makes a new one on demand.
LImage* ANParticleSystem::ReleaseSprites() {
  LImage* sprites = sprites_;
  sprites_ = nullptr;
  drawCache_.reset();
  return sprites;
}

// Takes ownership of an array made with new[], which must hold at least spriteCount_ images
// because the index checks rely on that count.
void ANParticleSystem::AdoptSprites(LImage* sprites) {
  // Adopting the array already held must not delete it.
  if (sprites == sprites_) return;
  delete[] sprites_;
  sprites_ = sprites;
  drawCache_.reset();
}

ANParticleDrawCache* ANParticleSystem::DrawCache() {
  if (!drawCache_) drawCache_.reset(new (std::nothrow) ANParticleDrawCache);
  return drawCache_.get();
}

// Replaces sprite i by the image scaled to a square of the given side; the old picture is gone
// even when scaling fails.
bool ANParticleSystem::SetFittedSprite(int i, LImage& image, int side) {
  LImage* sprite = SpriteAt(i);
  if (!sprite) return false;
  sprite->Clear();
  return LImage::ScaleTo(image, *sprite, side, side, true, 1) == L_DONE && sprite->IsValid();
}

void ANParticleSystem::LoadSpriteSet(const wchar_t* name) {
  if (!sprites_ || !name || !*name) return;
  LImage image;
  LoadSpriteOrSquare(name, &image);
  // The side is about 26% of the frame width, truncated: a width of 1000 gives 260.
  SetFittedSprite(0, image, static_cast<int>(FrameWidth() * 0.2604166666666667));
}

void ANParticleSystem::LoadSpriteList(const wchar_t* list, double divisor) {
  if (!sprites_ || !list || !*list) return;
  const int side = static_cast<int>(FrameWidth() / divisor);
  wchar_t name[kMaxSpriteName + 1];
  int i = 0;
  // Names beyond spriteCount_ are ignored. An empty name still uses up its slot, as a white
  // square, so later names keep their index.
  for (const wchar_t* rest = NextListName(list, name); rest && i < spriteCount_; rest = NextListName(rest, name), ++i) {
    LImage image;
    LoadSpriteOrSquare(name, &image);
    SetFittedSprite(i, image, side);
  }
}

void ANParticleSystem::ClearParticles() {
  DeleteParticleList(particles_);
  particles_ = last_ = nullptr;
}

// Takes ownership of the particle and keeps the list in birth order. Null is refused, so a failed
// allocation can be passed straight in.
bool ANParticleSystem::AppendParticle(ANParticle* particle) {
  if (!particle) return false;
  particle->next = nullptr;
  if (last_)
    last_->next = particle;
  else
    particles_ = particle;
  last_ = particle;
  return true;
}

bool GetParticleSpriteFolder(wchar_t* destination) {
  {
    std::lock_guard<std::mutex> hold(g_folderLock);
    if (g_folderOverride[0]) {
      wcscpy(destination, g_folderOverride);
      // Fails harmlessly when the folder exists; the IsFolder test decides the result.
      CreateDirectoryW(destination, nullptr);
      return IsFolder(destination);
    }
  }
  CreateAppDataSubfolder(kSpriteFolderName, destination);
  return destination[0] && IsFolder(destination);
}

// Null, empty or overlong text removes the override, which brings back the application data
// folder.
void SetParticleSpriteFolder(const wchar_t* folder) {
  std::lock_guard<std::mutex> hold(g_folderLock);
  g_folderOverride[0] = 0;
  if (folder && wcslen(folder) < L_PATH_UNITS) wcscpy(g_folderOverride, folder);
}

// Sprite names are appended without a separator, so the address must end with its own slash.
void SetParticleSpriteAddress(const wchar_t* address) {
  std::lock_guard<std::mutex> hold(g_folderLock);
  g_addressOverride[0] = 0;
  if (address && wcslen(address) < L_PATH_UNITS) wcscpy(g_addressOverride, address);
}

// True means that path has been built, not that the file exists. A missing sprite is first copied
// from the program's folder; if that fails too, path is where a download should go.
bool FindParticleSprite(const wchar_t* name, wchar_t* path) {
  wchar_t folder[L_PATH_UNITS];
  if (!GetParticleSpriteFolder(folder) || !JoinSpritePath(path, folder, name)) return false;
  if (PathExists(path)) return true;
  wchar_t installed[L_PATH_UNITS], source[L_PATH_UNITS];
  if (GetProgramSpriteFolder(installed) && JoinSpritePath(source, installed, name) && PathExists(source))
    CopyFileW(source, path, TRUE);
  return true;
}

// Answers 0 when every named sprite is present, 2 for a null list, otherwise the code of the first
// failure. Sprites fetched before a failure stay, so a later call skips them.
int EnsureParticleSprites(const wchar_t* list, LCancelCheck& progress) {
  if (!list) return 2;
  wchar_t folder[L_PATH_UNITS];
  GetParticleSpriteFolder(folder);
  wchar_t name[kMaxSpriteName + 1];
  for (const wchar_t* rest = NextListName(list, name); rest; rest = NextListName(rest, name)) {
    wchar_t path[L_PATH_UNITS];
    if (!name[0]) continue;
    if (!FindParticleSprite(name, path)) return L_NET_FAILED;
    if (PathExists(path)) continue;
    wchar_t address[L_PATH_UNITS * 2];
    const wchar_t* base = kSpriteAddress;
    {
      // base may point into the shared override buffer, so the lock is held until the text is
      // copied, then released before the slow download.
      std::lock_guard<std::mutex> hold(g_folderLock);
      if (g_addressOverride[0]) base = g_addressOverride;
      if (wcslen(base) + wcslen(name) >= L_PATH_UNITS * 2) return L_NET_FAILED;
      wcscpy(address, base);
    }
    wcscat(address, name);
    progress.SetText(L"Downloading sprite...", 0);
    progress.SetText(name, 1);
    const int result = HttpDownloadUrl(progress, address, path, true);
    if (result != L_NET_DONE) return result;
  }
  return 0;
}
