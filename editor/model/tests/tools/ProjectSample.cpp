// For the check by an independent reader (tests/check_project_file.py):
//   project_sample write <path>  saves the sample project there;
//   project_sample read <path>   loads a project file and prints, per
//                                composition, each object with its kind,
//                                parent and position at 0 and 1000 ms.
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "../ANProjectSample.h"
#include "model/ANProjectFile.h"

namespace {

int Write(const wchar_t* path) {
  ANProject project;
  ansample::Build(&project);
  ANProjectFile file;
  if (file.Save(path, &project, nullptr, false)) return 0;
  fwprintf(stderr, L"%ls\n", file.ErrorText());
  return 1;
}

int Read(const wchar_t* path) {
  ANProject project;
  ANProjectFile file;
  const int result = file.Load(nullptr, path, &project, nullptr, nullptr);
  if (result != 0) {
    fwprintf(stderr, L"%ls\n", file.ErrorText());
    return 1;
  }
  for (ANMediaItem* i = project.items; i; i = i->NextItem()) {
    if (i->type != AN_TYPE_MEDIA_COMPOSITION) continue;
    ANComposition* c = static_cast<ANComposition*>(i);
    wprintf(L"composition %ls %d:%d%ls\n", c->name, c->aspectNumerator, c->aspectDenominator,
            project.active == c ? L" active" : L"");
    for (ANObject* o = c->FirstObject(); o; o = o->NextObject()) {
      ANTransform* t = o->GetTransform();
      const wchar_t* parent = L"-";
      for (ANObject* p = c->FirstObject(); p; p = p->NextObject())
        if (t->parent && p->GetTransform() == t->parent) parent = p->name;
      const ANPoint a = t->GetPosition()->ValueAt(0);
      const ANPoint b = t->GetPosition()->ValueAt(1000);
      wprintf(L"object %ls %ls parent=%ls position=%.3f,%.3f..%.3f,%.3f\n", ANNode::GetKindName(o->type), o->name,
              parent, a.x, a.y, b.x, b.y);
    }
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  if (wcscmp(argv[1], L"write") == 0) return Write(argv[2]);
  if (wcscmp(argv[1], L"read") == 0) return Read(argv[2]);
  return 2;
}
