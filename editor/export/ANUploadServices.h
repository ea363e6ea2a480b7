// The upload services (the video and file sharing sites an export can be
// sent to) are not built. What the export needs from them is here as
// stand-ins that say so: an upload export ends with UploadNotAvailableText's
// message, never with a fake success.
#pragma once

#include <cstdint>

// The stored YouTube access token (the value "AccessToken" of the section
// "YouTubeAuthCache", kept encrypted) into text of `units` units; "" when
// there is none.
void ReadYouTubeAccessToken(wchar_t* text, int units);

// Whether the uploads of the export type can run; false with the message
// "Uploading to <service> is not available in this version." (260 units)
// while the services are not built.
bool UploadServiceAvailable(int32_t type, wchar_t* message260);

// The service's name for messages ("YouTube", ...; "the upload service"
// for other types).
const wchar_t* UploadServiceName(int32_t type);
