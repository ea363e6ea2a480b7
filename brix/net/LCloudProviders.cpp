// The providers by their kind.
#include <new>

#include "net/LCloudStorage.h"
#include "net/LDropboxStorage.h"
#include "net/LGoogleDriveStorage.h"
#include "net/LOneDriveStorage.h"

// Maps a stored provider kind to a new storage object, which the caller then owns; an unknown kind
// or failed allocation gives nullptr, so check the result.
LCloudStorage* NewCloudStorage(int32_t kind) {
  switch (kind) {
    case L_CLOUD_DROPBOX:
      return new (std::nothrow) LDropboxStorage;
    case L_CLOUD_GOOGLE_DRIVE:
      return new (std::nothrow) LGoogleDriveStorage;
    case L_CLOUD_ONEDRIVE:
      return new (std::nothrow) LOneDriveStorage;
    default:
      return nullptr;
  }
}
