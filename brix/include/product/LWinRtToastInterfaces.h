// The Windows Runtime interfaces the toast code calls, declared with their
// system identifiers and their methods in the system's order (the build's
// headers do not carry them). Only the methods in use are given their
// parameter types; the others keep their slot.
#pragma once

#include <windows.h>
#include <hstring.h>
#include <inspectable.h>

namespace LWinRt {

// {F7F3A506-1E87-42D6-BCFB-B8C809FA5494}: used only as a whole document.
struct IXmlDocument : public IInspectable {};
extern const IID IID_IXmlDocument;

// {6CD0E74E-EE65-4489-9EBF-CA43E87BA637}
struct IXmlDocumentIO : public IInspectable {
  // IInspectable takes vtable slots 0 to 5, so LoadXml is slot 6. The calls go by slot, so
  // inserting, dropping or reordering a method sends later ones to the wrong function.
  virtual HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) = 0;
  virtual HRESULT STDMETHODCALLTYPE LoadXmlWithSettings(HSTRING xml, IInspectable* settings) = 0;
  virtual HRESULT STDMETHODCALLTYPE SaveToFileAsync(IInspectable* file, IInspectable** operation) = 0;
};
extern const IID IID_IXmlDocumentIO;

// {04124B20-82C6-4229-B109-FD9ED4662B53}: returns an IToastNotification.
struct IToastNotificationFactory : public IInspectable {
  // The content is an IXmlDocument while the text is loaded through IXmlDocumentIO; the two are
  // unrelated types here, so move between them with QueryInterface, not a cast.
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(IXmlDocument* content, IInspectable** notification) = 0;
};
extern const IID IID_IToastNotificationFactory;

// {75927B93-03F3-41EC-91D3-6E5BAC1B38E7}
struct IToastNotifier : public IInspectable {
  // Takes the notification as the plain IInspectable that CreateToastNotification hands out.
  virtual HRESULT STDMETHODCALLTYPE Show(IInspectable* notification) = 0;
  virtual HRESULT STDMETHODCALLTYPE Hide(IInspectable* notification) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Setting(int* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddToSchedule(IInspectable* scheduled) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveFromSchedule(IInspectable* scheduled) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetScheduledToastNotifications(IInspectable** list) = 0;
};
extern const IID IID_IToastNotifier;

// {50AC103F-D235-4598-BBEF-98FE4D1A3AD4}
struct IToastNotificationManagerStatics : public IInspectable {
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier** notifier) = 0;
  // A desktop program without package identity needs this form, since CreateToastNotifier takes
  // the identity from the calling package.
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING applicationId, IToastNotifier** notifier) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTemplateContent(int type, IXmlDocument** content) = 0;
};
extern const IID IID_IToastNotificationManagerStatics;

// {5CADDC63-01D3-4C97-986F-0533483FEE14}
struct IToastNotificationHistory : public IInspectable {
  virtual HRESULT STDMETHODCALLTYPE RemoveGroup(HSTRING group) = 0;
  // Slot 7, right after RemoveGroup; the group comes first and the application ID second. Both are
  // HSTRINGs, so the compiler does not notice a swap.
  virtual HRESULT STDMETHODCALLTYPE RemoveGroupWithId(HSTRING group, HSTRING applicationId) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveGroupedTagWithId(HSTRING tag, HSTRING group, HSTRING applicationId) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveGroupedTag(HSTRING tag, HSTRING group) = 0;
  virtual HRESULT STDMETHODCALLTYPE Remove(HSTRING tag) = 0;
  virtual HRESULT STDMETHODCALLTYPE Clear() = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearWithId(HSTRING applicationId) = 0;
};
extern const IID IID_IToastNotificationHistory;

// {7AB93C52-0E48-4750-BA9D-1A4113981847}
struct IToastNotificationManagerStatics2 : public IInspectable {
  // The history sits on an interface of its own, which has to be requested by its own IID; the
  // caller releases the returned pointer.
  virtual HRESULT STDMETHODCALLTYPE get_History(IToastNotificationHistory** history) = 0;
};
extern const IID IID_IToastNotificationManagerStatics2;

// {53E31837-6600-4A81-9395-75CFFE746F94}: a classic COM interface.
struct NotificationUserInputData {
  // Both strings belong to the caller of Activate, so copy what must outlive the call.
  LPCWSTR Key;
  LPCWSTR Value;
};
// Deriving from IUnknown puts Activate in slot 3; with IInspectable as base it would move to slot
// 6 and Windows would call the wrong function.
struct INotificationActivationCallback : public IUnknown {
  // data points to count entries, so a count of 0 leaves nothing to read.
  virtual HRESULT STDMETHODCALLTYPE Activate(LPCWSTR appUserModelId, LPCWSTR invokedArgs,
                                             const NotificationUserInputData* data, ULONG count) = 0;
};
extern const IID IID_INotificationActivationCallback;

}  // namespace LWinRt
