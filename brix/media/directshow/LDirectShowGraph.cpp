// Graph nodes, pin search and the connection helpers.
#include "media/LDirectShow.h"

#include <uuids.h>
#include <vfwmsgs.h>

#include <cstring>
#include <cwchar>

namespace {

// Graphs are trees of a few filters; the walk downstream stops well before
// any graph could be this deep.
constexpr int kMaxDownstreamDepth = 16;

bool IsNullGraphGuid(const GUID& guid) { return IsEqualGUID(guid, GUID_NULL); }

// ConnectedTo hands back the peer with a reference added, so it is released even though only the
// result code counts.
bool IsPinConnected(IPin* pin) {
  IPin* peer = nullptr;
  const HRESULT result = pin->ConnectedTo(&peer);
  if (peer) peer->Release();
  return result == S_OK;
}

bool OffersMajorType(IPin* pin, const GUID& majorType) {
  IEnumMediaTypes* types = nullptr;
  if (FAILED(pin->EnumMediaTypes(&types)) || !types) return false;
  bool found = false;
  // An enumerator that keeps answering must still end.
  for (int i = 0; i < 256 && !found; ++i) {
    AM_MEDIA_TYPE* type = nullptr;
    ULONG fetched = 0;
    if (types->Next(1, &type, &fetched) != S_OK || fetched != 1 || !type) break;
    found = IsEqualGUID(type->majortype, majorType);
    // Next passes ownership of each type to the caller, so it is deleted whether it matched or
    // not.
    DeleteMediaType(type);
  }
  types->Release();
  return found;
}

bool ConnectionHasMajorType(IPin* pin, const GUID& majorType) {
  AM_MEDIA_TYPE type{};
  if (FAILED(pin->ConnectionMediaType(&type))) return false;
  const bool same = IsEqualGUID(type.majortype, majorType);
  // ConnectionMediaType filled a struct on the stack and allocated its format block: free the
  // block, not the struct.
  FreeMediaTypeFormat(&type);
  return same;
}

// GUID_NULL as major type matches every pin that has the right direction and state. Otherwise a
// connected pin is judged by the type it agreed on and a free pin by the types it offers.
bool PinMatches(IPin* pin, bool connected, PIN_DIRECTION direction, const GUID& majorType) {
  PIN_DIRECTION actual;
  if (FAILED(pin->QueryDirection(&actual)) || actual != direction) return false;
  if (IsPinConnected(pin) != connected) return false;
  if (IsNullGraphGuid(majorType)) return true;
  return connected ? ConnectionHasMajorType(pin, majorType) : OffersMajorType(pin, majorType);
}

// Calls visit for each pin of the filter until it answers false.
template <typename Visit>
void ForEachPin(IBaseFilter* filter, Visit visit) {
  IEnumPins* pins = nullptr;
  if (!filter || FAILED(filter->EnumPins(&pins)) || !pins) return;
  for (int i = 0; i < 64; ++i) {
    IPin* pin = nullptr;
    ULONG fetched = 0;
    if (pins->Next(1, &pin, &fetched) != S_OK || fetched != 1 || !pin) break;
    const bool more = visit(pin);
    // The reference from Next ends here, so a visitor that keeps the pin must add its own first.
    pin->Release();
    if (!more) break;
  }
  pins->Release();
}

bool CollectPins(bool connected, PIN_DIRECTION direction, const GUID& majorType, IBaseFilter* filter,
                 std::vector<IPin*>* list, int depth) {
  // The list may already hold pins from an earlier call or an outer level of the recursion, so
  // success means that it grew, not that it is non-empty.
  const size_t before = list->size();
  ForEachPin(filter, [&](IPin* pin) {
    if (PinMatches(pin, connected, direction, majorType)) {
      pin->AddRef();
      list->push_back(pin);
    }
    return true;
  });
  if (list->size() > before) return true;
  // Only a search for free output pins of any type goes on downstream; connected pins, inputs and
  // typed searches end at this filter.
  if (connected || direction != PINDIR_OUTPUT || !IsNullGraphGuid(majorType) || depth >= kMaxDownstreamDepth) return false;
  // Through a splitter or decoder already in the graph: the free output
  // pins of the filters downstream.
  ForEachPin(filter, [&](IPin* pin) {
    PIN_DIRECTION actual;
    IPin* peer = nullptr;
    // Example: a file source whose one output feeds a splitter has no free output itself, so the
    // walk follows that connection and collects the splitter's free video and audio outputs.
    if (SUCCEEDED(pin->QueryDirection(&actual)) && actual == PINDIR_OUTPUT && pin->ConnectedTo(&peer) == S_OK && peer) {
      PIN_INFO info{};
      if (SUCCEEDED(peer->QueryPinInfo(&info)) && info.pFilter) {
        CollectPins(false, PINDIR_OUTPUT, GUID_NULL, info.pFilter, list, depth + 1);
        info.pFilter->Release();
      }
    }
    if (peer) peer->Release();
    return true;
  });
  return list->size() > before;
}

}  // namespace

// ---- pins ------------------------------------------------------------------------------

bool FindFilterPin(IBaseFilter* filter, bool connected, PIN_DIRECTION direction, const GUID& majorType, IPin** pin) {
  if (!pin) return false;
  *pin = nullptr;
  // Takes the first match and stops. Unlike CollectFilterPins it looks at this filter alone, and
  // the caller must release the pin.
  ForEachPin(filter, [&](IPin* candidate) {
    if (!PinMatches(candidate, connected, direction, majorType)) return true;
    candidate->AddRef();
    *pin = candidate;
    return false;
  });
  return *pin != nullptr;
}

bool CollectFilterPins(bool connected, PIN_DIRECTION direction, const GUID& majorType, IBaseFilter* filter,
                       std::vector<IPin*>* list, bool resetList) {
  if (!list) return false;
  // Without the reset the new pins are appended to those already held. Each entry carries a
  // reference, which ReleasePinList gives back.
  if (resetList) ReleasePinList(list);
  return CollectPins(connected, direction, majorType, filter, list, 0);
}

void ReleasePinList(std::vector<IPin*>* list) {
  if (!list) return;
  for (IPin* pin : *list) pin->Release();
  list->clear();
}

bool ConnectFilterPins(IGraphBuilder* graph, IBaseFilter* outputFilter, IBaseFilter* inputFilter, const GUID& majorType,
                       bool direct) {
  if (!graph || !outputFilter || !inputFilter) return false;
  std::vector<IPin*> outputs, inputs;
  // These pins may belong to filters further downstream when outputFilter has no free output and
  // majorType is GUID_NULL.
  CollectFilterPins(false, PINDIR_OUTPUT, majorType, outputFilter, &outputs, true);
  CollectFilterPins(false, PINDIR_INPUT, GUID_NULL, inputFilter, &inputs, true);
  bool connected = false;
  for (IPin* output : outputs) {
    for (IPin* input : inputs) {
      // Both ends are asked again before every attempt, because a connection made earlier in this
      // loop takes its pins out of the running.
      if (IsPinConnected(output)) break;
      if (IsPinConnected(input)) continue;
      // ConnectDirect joins just these two pins; Connect may let the graph add filters between
      // them.
      const HRESULT result = direct ? graph->ConnectDirect(output, input, nullptr) : graph->Connect(output, input);
      if (SUCCEEDED(result)) {
        connected = true;
        break;
      }
    }
  }
  ReleasePinList(&outputs);
  ReleasePinList(&inputs);
  return connected;
}

bool DisconnectFilterPins(IGraphBuilder* graph, IBaseFilter* filter, const GUID& majorType, PIN_DIRECTION direction) {
  if (!graph || !filter) return false;
  std::vector<IPin*> pins;
  CollectFilterPins(true, direction, majorType, filter, &pins, true);
  bool any = false;
  for (IPin* pin : pins) {
    IPin* peer = nullptr;
    // The peer must be fetched before the first Disconnect, after which the pin no longer knows
    // it. Each end is then disconnected in its own right.
    pin->ConnectedTo(&peer);
    pin->Disconnect();
    if (peer) {
      graph->Disconnect(peer);
      peer->Release();
    }
    any = true;
  }
  ReleasePinList(&pins);
  return any;
}

void RemoveAllFilters(IGraphBuilder* graph) {
  if (!graph) return;
  // Each removal changes the graph's list: start over after each one.
  for (int i = 0; i < 1024; ++i) {
    IEnumFilters* filters = nullptr;
    if (FAILED(graph->EnumFilters(&filters)) || !filters) return;
    IBaseFilter* filter = nullptr;
    ULONG fetched = 0;
    const bool found = filters->Next(1, &filter, &fetched) == S_OK && fetched == 1 && filter;
    filters->Release();
    if (!found) return;
    const HRESULT removed = graph->RemoveFilter(filter);
    filter->Release();
    // A filter that cannot be removed would come up again on the next pass, so the loop gives up.
    if (FAILED(removed)) return;
  }
}

bool GetPinFilterName(IPin* pin, wchar_t* name) {
  if (!pin || !name) return false;
  name[0] = 0;
  PIN_INFO pinInfo{};
  if (FAILED(pin->QueryPinInfo(&pinInfo)) || !pinInfo.pFilter) return false;
  FILTER_INFO filterInfo{};
  const bool named = SUCCEEDED(pinInfo.pFilter->QueryFilterInfo(&filterInfo));
  pinInfo.pFilter->Release();
  if (!named) return false;
  // QueryFilterInfo adds a reference to the graph too; left unreleased it would keep the graph
  // alive.
  if (filterInfo.pGraph) filterInfo.pGraph->Release();
  // Copies the whole achName array, so name needs room for all 128 characters of it, however short
  // the filter's name is.
  std::memcpy(name, filterInfo.achName, sizeof(filterInfo.achName));
  name[kDirectShowFilterNameLength - 1] = 0;
  return true;
}

IUnknown* CreateSeekingPassThru(IPin* rendererPin) {
  if (!rendererPin) return nullptr;
  ISeekingPassThru* passThru = nullptr;
  if (FAILED(CoCreateInstance(CLSID_SeekingPassThru, nullptr, CLSCTX_INPROC_SERVER, IID_ISeekingPassThru,
                              reinterpret_cast<void**>(&passThru))) ||
      !passThru)
    return nullptr;
  if (FAILED(passThru->Init(TRUE, rendererPin))) {
    passThru->Release();
    return nullptr;
  }
  return passThru;
}

// ---- nodes -------------------------------------------------------------------------------

bool LDirectShowGraphNode::GetSecondFilter(IBaseFilter** filter) {
  if (filter) *filter = nullptr;
  return false;
}

bool LDirectShowGraphNode::ConnectTo(IGraphBuilder* graph, LDirectShowGraphNode* target, const GUID& majorType,
                                     bool direct) {
  if (!target) return false;
  IBaseFilter* output = nullptr;
  IBaseFilter* input = nullptr;
  bool connected = false;
  // Each successful GetFilter adds a reference; when the target has no filter, the one taken from
  // this node is still released below.
  if (GetFilter(&output) && target->GetFilter(&input))
    connected = ConnectFilterPins(graph, output, input, majorType, direct);
  if (output) output->Release();
  if (input) input->Release();
  return connected;
}

bool LDirectShowGraphNode::DisconnectPins(IGraphBuilder* graph, const GUID& majorType, bool outputSide) {
  // Only the output side is handled here; a request for the input side reports false and touches
  // nothing.
  if (!outputSide) return false;
  IBaseFilter* filter = nullptr;
  if (!GetFilter(&filter)) return false;
  const bool done = DisconnectFilterPins(graph, filter, majorType, PINDIR_OUTPUT);
  filter->Release();
  return done;
}

LDirectShowFileNode::LDirectShowFileNode(const wchar_t* path) {
  if (!path) return;
  const size_t length = wcslen(path);
  // At most 259 characters pass, which makes 260 with the terminator. A path that is too long,
  // names a directory or does not exist is never copied into path_.
  if (length == 0 || length >= 260) return;
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
  wcscpy(path_, path);
}

LDirectShowFileNode::~LDirectShowFileNode() {
  if (filter_) filter_->Release();
}

bool LDirectShowFileNode::AddToGraph(IGraphBuilder* graph) {
  // A node holds one source filter at a time: a second add is refused until RemoveFromGraph has
  // cleared filter_.
  if (!graph || IsEmpty() || filter_) return false;
  if (FAILED(graph->AddSourceFilter(path_, path_, &filter_))) filter_ = nullptr;
  return filter_ != nullptr;
}

bool LDirectShowFileNode::RemoveFromGraph(IGraphBuilder* graph) {
  if (!graph || !filter_) return false;
  // Connections go first, while the filter is still in the graph. filter_ is dropped even if the
  // removal fails, so the node can be added again.
  DisconnectFilterPins(graph, filter_, GUID_NULL, PINDIR_OUTPUT);
  const bool removed = SUCCEEDED(graph->RemoveFilter(filter_));
  filter_->Release();
  filter_ = nullptr;
  return removed;
}

bool LDirectShowFileNode::GetFilter(IBaseFilter** filter) {
  if (!filter) return false;
  *filter = filter_;
  if (!filter_) return false;
  filter_->AddRef();
  return true;
}
