// Stand-ins for DirectMusic's interfaces in the MIDI renderer's tests: every
// method answers E_NOTIMPL; the fakes of the tests override the few each
// path calls. Reference counting is left to the fakes.
#pragma once

#include <windows.h>

#include <dmksctrl.h>
#include <dmusici.h>
#include <dmusics.h>

// IDirectMusicPerformance8.
class KMidiPerformanceStub : public IDirectMusicPerformance8 {
 public:
  // E_NOTIMPL is 0x80004001, negative as an HRESULT, so FAILED() is true for it and SUCCEEDED()
  // false: a path that reaches a method its fake did not override takes its error branch. The
  // parameters are unnamed because nothing reads them, and the pointer for the IDirectMusic is
  // left as the caller set it.
  HRESULT STDMETHODCALLTYPE Init(IDirectMusic**, LPDIRECTSOUND, HWND) override { return E_NOTIMPL; }
  // The start time is a 64-bit __int64 here and in the Ex form. override makes the compiler refuse
  // a parameter list that differs from the interface's, so a changed type cannot quietly become a
  // new overload that callers through the interface would miss.
  HRESULT STDMETHODCALLTYPE PlaySegment(IDirectMusicSegment*, DWORD, __int64, IDirectMusicSegmentState**) override {
    return E_NOTIMPL;
  }
  // Nothing is stopped and no state is kept, so a test that needs to see the stop has to record it
  // in its own override.
  HRESULT STDMETHODCALLTYPE Stop(IDirectMusicSegment*, IDirectMusicSegmentState*, MUSIC_TIME, DWORD) override {
    return E_NOTIMPL;
  }
  // The state pointer is not set to null on this failure. A caller that looks at the pointer
  // instead of the result sees whatever it held before the call.
  HRESULT STDMETHODCALLTYPE GetSegmentState(IDirectMusicSegmentState**, MUSIC_TIME) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetPrepareTime(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPrepareTime(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetBumperLength(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetBumperLength(DWORD*) override { return E_NOTIMPL; }
  // The message is neither queued nor freed, so it still belongs to the caller after this failure.
  HRESULT STDMETHODCALLTYPE SendPMsg(DMUS_PMSG*) override { return E_NOTIMPL; }
  // The result is not written: a caller that set its REFERENCE_TIME to 0 and ignores the failure
  // goes on with 0, whatever music time it passed in.
  HRESULT STDMETHODCALLTYPE MusicToReferenceTime(MUSIC_TIME, REFERENCE_TIME*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReferenceToMusicTime(REFERENCE_TIME, MUSIC_TIME*) override { return E_NOTIMPL; }
  // The interface answers S_OK for playing and S_FALSE for not playing, and this is neither. A
  // loop that waits while the result equals S_OK ends at its first call, whereas one that waits
  // for S_FALSE would not end.
  HRESULT STDMETHODCALLTYPE IsPlaying(IDirectMusicSegment*, IDirectMusicSegmentState*) override { return E_NOTIMPL; }
  // Both clocks are left unwritten, so a fake that drives time has to fill in each pointer the
  // tested path passes.
  HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME*, MUSIC_TIME*) override { return E_NOTIMPL; }
  // No memory is allocated and the pointer is not written, so after this failure there is nothing
  // to pass to FreePMsg.
  HRESULT STDMETHODCALLTYPE AllocPMsg(ULONG, DMUS_PMSG**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FreePMsg(DMUS_PMSG*) override { return E_NOTIMPL; }
  // The struct keyword names the interface's global type even where it has only been forward
  // declared. The class therefore has to stay at global scope: inside a namespace, a type not yet
  // declared would become a new one of that namespace, and the override would no longer match.
  HRESULT STDMETHODCALLTYPE GetGraph(struct IDirectMusicGraph**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetGraph(struct IDirectMusicGraph*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetNotificationHandle(HANDLE, REFERENCE_TIME) override { return E_NOTIMPL; }
  // A real performance answers S_FALSE once its queue is empty. The failure here also ends a loop
  // that runs while the result is S_OK, with no message handed out.
  HRESULT STDMETHODCALLTYPE GetNotificationPMsg(DMUS_NOTIFICATION_PMSG**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddNotificationType(REFGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveNotificationType(REFGUID) override { return E_NOTIMPL; }
  // The port is not kept and gains no reference, so a test's reference counts are unchanged by
  // this call.
  HRESULT STDMETHODCALLTYPE AddPort(IDirectMusicPort*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemovePort(IDirectMusicPort*) override { return E_NOTIMPL; }
  // The block form does not go through AssignPChannel. A fake that overrides one of the two sees
  // none of the calls made to the other.
  HRESULT STDMETHODCALLTYPE AssignPChannelBlock(DWORD, IDirectMusicPort*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AssignPChannel(DWORD, IDirectMusicPort*, DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PChannelInfo(DWORD, IDirectMusicPort**, DWORD*, DWORD*) override { return E_NOTIMPL; }
  // None of the outputs is written, neither the downloaded instrument nor the port, group and
  // channel numbers, so there is nothing for the caller to release or unload.
  HRESULT STDMETHODCALLTYPE DownloadInstrument(IDirectMusicInstrument*, DWORD, IDirectMusicDownloadedInstrument**,
                                               DMUS_NOTERANGE*, DWORD, IDirectMusicPort**, DWORD*, DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invalidate(MUSIC_TIME, DWORD) override { return E_NOTIMPL; }
  // The GUID is not looked at, so each kind of parameter gets the same failure. A fake that
  // answers one GUID should still return E_NOTIMPL for the rest to keep this behaviour.
  HRESULT STDMETHODCALLTYPE GetParam(REFGUID, DWORD, DWORD, MUSIC_TIME, MUSIC_TIME*, void*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetParam(REFGUID, DWORD, DWORD, MUSIC_TIME, void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetGlobalParam(REFGUID, void*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetGlobalParam(REFGUID, void*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetLatencyTime(REFERENCE_TIME*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetQueueTime(REFERENCE_TIME*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AdjustTime(REFERENCE_TIME) override { return E_NOTIMPL; }
  // Nothing is released here: a fake that hands out ports or states has to account for their
  // references itself.
  HRESULT STDMETHODCALLTYPE CloseDown() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetResolvedTime(REFERENCE_TIME, REFERENCE_TIME*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MIDIToMusic(BYTE, DMUS_CHORD_KEY*, BYTE, BYTE, WORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MusicToMIDI(WORD, DMUS_CHORD_KEY*, BYTE, BYTE, BYTE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TimeToRhythm(MUSIC_TIME, DMUS_TIMESIGNATURE*, WORD*, BYTE*, BYTE*, short*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE RhythmToTime(WORD, BYTE, BYTE, short, DMUS_TIMESIGNATURE*, MUSIC_TIME*) override {
    return E_NOTIMPL;
  }
  // This is separate from Init, and neither calls the other. A fake overrides the one its path
  // uses, and the two interface pointers stay unwritten until it does.
  HRESULT STDMETHODCALLTYPE InitAudio(IDirectMusic**, IDirectSound**, HWND, DWORD, DWORD, DWORD,
                                      DMUS_AUDIOPARAMS*) override {
    return E_NOTIMPL;
  }
  // The Ex form does not forward to PlaySegment, so overriding PlaySegment alone leaves this one
  // failing. The same holds for Stop with StopEx and for GetParam with GetParamEx.
  HRESULT STDMETHODCALLTYPE PlaySegmentEx(IUnknown*, WCHAR*, IUnknown*, DWORD, __int64, IDirectMusicSegmentState**,
                                          IUnknown*, IUnknown*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE StopEx(IUnknown*, __int64, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ClonePMsg(DMUS_PMSG*, DMUS_PMSG**) override { return E_NOTIMPL; }
  // WINBOOL is the int-sized Windows BOOL under the name mingw-w64's headers give it. The
  // parameter has to remain that int type, since a C++ bool would not match the interface.
  HRESULT STDMETHODCALLTYPE CreateAudioPath(IUnknown*, WINBOOL, IDirectMusicAudioPath**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateStandardAudioPath(DWORD, DWORD, WINBOOL, IDirectMusicAudioPath**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetDefaultAudioPath(IDirectMusicAudioPath*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDefaultAudioPath(IDirectMusicAudioPath**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetParamEx(REFGUID, DWORD, DWORD, DWORD, MUSIC_TIME, MUSIC_TIME*, void*) override {
    return E_NOTIMPL;
  }
};

// IDirectMusic8.
class KMidiMusicStub : public IDirectMusic8 {
 public:
  // Ports are enumerated by calling with index 0, 1, 2 and so on until S_FALSE. Here index 0
  // already fails, so a loop on S_OK finds no port, but a loop that stops only at S_FALSE would
  // run on.
  HRESULT STDMETHODCALLTYPE EnumPort(DWORD, LPDMUS_PORTCAPS) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateMusicBuffer(LPDMUS_BUFFERDESC, LPDIRECTMUSICBUFFER*, LPUNKNOWN) override {
    return E_NOTIMPL;
  }
  // No port is made and the pointer is not written. A fake that returns a port from here also
  // decides who holds its first reference.
  HRESULT STDMETHODCALLTYPE CreatePort(REFCLSID, LPDMUS_PORTPARAMS, LPDIRECTMUSICPORT*, LPUNKNOWN) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE EnumMasterClock(DWORD, LPDMUS_CLOCKINFO) override { return E_NOTIMPL; }
  // Neither the GUID nor the clock is written, and either pointer may be what the caller asked
  // for, so a fake should test each for null before it writes.
  HRESULT STDMETHODCALLTYPE GetMasterClock(LPGUID, struct IReferenceClock**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMasterClock(REFGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Activate(WINBOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDefaultPort(LPGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetDirectSound(LPDIRECTSOUND, HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetExternalMasterClock(struct IReferenceClock*) override { return E_NOTIMPL; }
};

// IDirectMusicPort.
class KMidiPortStub : public IDirectMusicPort {
 public:
  // The buffer is not read or kept, so the caller may reuse or release it straight after the call.
  HRESULT STDMETHODCALLTYPE PlayBuffer(LPDIRECTMUSICBUFFER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetReadNotificationHandle(HANDLE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Read(LPDIRECTMUSICBUFFER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DownloadInstrument(IDirectMusicInstrument*, IDirectMusicDownloadedInstrument**,
                                               DMUS_NOTERANGE*, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE UnloadInstrument(IDirectMusicDownloadedInstrument*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetLatencyClock(struct IReferenceClock**) override { return E_NOTIMPL; }
  // The structure is left as it came in, its size member included, so counters the caller zeroed
  // beforehand still read 0.
  HRESULT STDMETHODCALLTYPE GetRunningStats(LPDMUS_SYNTHSTATS) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Compact() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCaps(LPDMUS_PORTCAPS) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DeviceIoControl(DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetNumChannelGroups(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetNumChannelGroups(LPDWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Activate(WINBOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetChannelPriority(DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetChannelPriority(DWORD, DWORD, LPDWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetDirectSound(LPDIRECTSOUND, LPDIRECTSOUNDBUFFER) override { return E_NOTIMPL; }
  // Neither size is written. A caller that first asks for the sizes and then allocates by them
  // must stop at this failure, or it allocates by its own starting values.
  HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX, LPDWORD, LPDWORD) override { return E_NOTIMPL; }
};

// IDirectMusicLoader8.
class KMidiLoaderStub : public IDirectMusicLoader8 {
 public:
  HRESULT STDMETHODCALLTYPE GetObject(LPDMUS_OBJECTDESC, REFIID, LPVOID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetObject(LPDMUS_OBJECTDESC) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetSearchDirectory(REFGUID, WCHAR*, WINBOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ScanDirectory(REFGUID, WCHAR*, WCHAR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CacheObject(IDirectMusicObject*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReleaseObject(IDirectMusicObject*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ClearCache(REFGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnableCache(REFGUID, WINBOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumObject(REFGUID, DWORD, LPDMUS_OBJECTDESC) override { return E_NOTIMPL; }
  // The one method with no result to return: its body is empty, so a call to it passes unnoticed
  // where the others report a failure.
  void STDMETHODCALLTYPE CollectGarbage() override {}
  HRESULT STDMETHODCALLTYPE ReleaseObjectByUnknown(IUnknown*) override { return E_NOTIMPL; }
  // The file is not opened and the object pointer is not written, so the path given need not exist
  // in a test.
  HRESULT STDMETHODCALLTYPE LoadObjectFromFile(REFGUID, REFIID, WCHAR*, void**) override { return E_NOTIMPL; }
};

// IDirectMusicSegment8.
class KMidiSegmentStub : public IDirectMusicSegment8 {
 public:
  HRESULT STDMETHODCALLTYPE GetLength(MUSIC_TIME*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetLength(MUSIC_TIME) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRepeats(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetRepeats(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDefaultResolution(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetDefaultResolution(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTrack(REFGUID, DWORD, DWORD, IDirectMusicTrack**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTrackGroup(IDirectMusicTrack*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE InsertTrack(IDirectMusicTrack*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveTrack(IDirectMusicTrack*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE InitPlay(struct IDirectMusicSegmentState**, struct IDirectMusicPerformance*,
                                     DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetGraph(struct IDirectMusicGraph**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetGraph(struct IDirectMusicGraph*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddNotificationType(REFGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveNotificationType(REFGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetParam(REFGUID, DWORD, DWORD, MUSIC_TIME, MUSIC_TIME*, void*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetParam(REFGUID, DWORD, DWORD, MUSIC_TIME, void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(MUSIC_TIME, MUSIC_TIME, IDirectMusicSegment**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetStartPoint(MUSIC_TIME) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStartPoint(MUSIC_TIME*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetLoopPoints(MUSIC_TIME, MUSIC_TIME) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetLoopPoints(MUSIC_TIME*, MUSIC_TIME*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetPChannelsUsed(DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetTrackConfig(REFGUID, DWORD, DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAudioPathConfig(IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Compose(MUSIC_TIME, IDirectMusicSegment*, IDirectMusicSegment*,
                                    IDirectMusicSegment**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Download(IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unload(IUnknown*) override { return E_NOTIMPL; }
};

// IDirectMusicSegmentState8.
class KMidiSegmentStateStub : public IDirectMusicSegmentState8 {
 public:
  HRESULT STDMETHODCALLTYPE GetRepeats(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSegment(IDirectMusicSegment**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStartTime(MUSIC_TIME*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSeek(MUSIC_TIME*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStartPoint(MUSIC_TIME*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetTrackConfig(REFGUID, DWORD, DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetObjectInPath(DWORD, DWORD, DWORD, REFGUID, DWORD, REFGUID, void**) override {
    return E_NOTIMPL;
  }
};

// IDirectMusicSynth.
class KMidiSynthStub : public IDirectMusicSynth {
 public:
  HRESULT STDMETHODCALLTYPE Open(LPDMUS_PORTPARAMS) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Close() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetNumChannelGroups(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Download(LPHANDLE, LPVOID, LPBOOL) override { return E_NOTIMPL; }
  // The callback is not stored or called, so a caller that waits for it before freeing the
  // downloaded memory would wait for good.
  HRESULT STDMETHODCALLTYPE Unload(HANDLE, HRESULT(CALLBACK*)(HANDLE, HANDLE), HANDLE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PlayBuffer(REFERENCE_TIME, LPBYTE, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRunningStats(LPDMUS_SYNTHSTATS) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPortCaps(LPDMUS_PORTCAPS) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMasterClock(IReferenceClock*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetLatencyClock(IReferenceClock**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Activate(WINBOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetSynthSink(struct IDirectMusicSynthSink*) override { return E_NOTIMPL; }
  // The sample buffer is left untouched, which is not the same as silence: it holds what the
  // caller put there.
  HRESULT STDMETHODCALLTYPE Render(short*, DWORD, LONGLONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetChannelPriority(DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetChannelPriority(DWORD, DWORD, LPDWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX, LPDWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAppend(DWORD*) override { return E_NOTIMPL; }
};

// IKsControl.
class KMidiKsControlStub : public IKsControl {
 public:
  HRESULT STDMETHODCALLTYPE KsProperty(PKSPROPERTY, ULONG, LPVOID, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE KsMethod(PKSMETHOD, ULONG, LPVOID, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE KsEvent(PKSEVENT, ULONG, LPVOID, ULONG, ULONG*) override { return E_NOTIMPL; }
};

// IReferenceClock.
class KMidiClockStub : public IReferenceClock {
 public:
  HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME*) override { return E_NOTIMPL; }
  // The event is not signalled and no cookie is written. A caller that ignores the failure and
  // waits on the event without a timeout would hang, and it has no valid cookie for Unadvise.
  HRESULT STDMETHODCALLTYPE AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HANDLE, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HANDLE, DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD) override { return E_NOTIMPL; }
};
