// The playback side of the presenter: the surfaces through which the playback engines' frames reach
// the screen. It arrives with the playback engines; until then every operation reports that it could
// not present, so a caller never takes a frame for shown.
#include "display/direct_draw.h"

bool TDirectDraw::OpenPlaybackDisplay() {
    return false;
}

bool TDirectDraw::CreatePlaybackOverlay(int, int) {
    return false;
}

void TDirectDraw::DestroyPlaybackOverlay() {}

bool TDirectDraw::ShowPlaybackOverlay() {
    return false;
}

void TDirectDraw::CheckPlaybackDisplay() {}

bool TDirectDraw::CreatePlaybackSurface(int, int) {
    return false;
}

bool TDirectDraw::ShowFrame(const void*, const void*, const void*) {
    return false;
}

bool TDirectDraw::RestoreSurfaces() {
    return false;
}
