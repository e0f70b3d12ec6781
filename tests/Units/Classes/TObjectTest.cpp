/*
 * Exercises the reference-counted base object: creation, retain counts, the autorelease table,
 * properties, copying, methods called by name, delegates and the class registry. Probe subclasses
 * write their life-cycle hooks to one global list, and the tests compare that list to prove which
 * hooks ran and in what order. The autorelease table is shared too, so the fixture drains it
 * around each test. Where a warning is part of the behaviour, standard output is captured and
 * searched for it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <Foundation/NSRunLoop.h>
#include <QEventLoop>
#include <QTimer>

#include "StdoutCapture.h"
#include "TObjectUnit.h"
#include "Testing/TObjectUnitTesting.h"

namespace {

// Records the order of the life-cycle hooks of its instances.
std::vector<std::string> gEvents;

// Its value tells how an object came about: 1 after plain creation, ten times the source's after a
// copy, and a value set between allocation and initialization is kept.
class TProbe : public TObject {
  TOBJECT_CLASS(TProbe, TObject)
 public:
  void Initialize() override {
    inherited::Initialize();
    // Logged before the default is applied, so a plain creation records "init:0" although the
    // value ends up as 1.
    gEvents.push_back("init:" + std::to_string(value));
    if (!DidInitializeFromCopying() && value == 0) value = 1;
  }
  void Deallocate() override {
    gEvents.push_back("dealloc");
    // Comes last because the inherited method ends the object; no member may be touched after it.
    inherited::Deallocate();
  }
  void CopyInstanceVariables(TObject *source) override {
    inherited::CopyInstanceVariables(source);
    // The factor makes a copy made by this hook distinguishable from a plain duplicate: a source
    // value of 3 gives 30.
    value = static_cast<TProbe *>(source)->value * 10;
  }
  void InitializeParameter(int index, const ParameterType &parameter) override {
    gEvents.push_back("param" + std::to_string(index) + ":" + std::to_string(parameter.integer));
  }

  void Ping() { ++pings; }
  TObject *Echo(TObject *argument) {
    lastArgument = argument;
    ++pings;
    return argument;
  }

  int value = 0;
  int pings = 0;
  // Starts as a non-null marker so that a null stored by Echo is distinguishable from Echo not
  // having run. It is compared and must not be dereferenced.
  TObject *lastArgument = reinterpret_cast<TObject *>(1);
};
TOBJECT_IMPLEMENT(TProbe)
TOBJECT_REGISTER(TProbe);

// Adds nothing of its own; the tests need a class that differs from TProbe and still counts as a
// member of it.
class TProbeChild : public TProbe {
  TOBJECT_CLASS(TProbeChild, TProbe)
};
TOBJECT_IMPLEMENT(TProbeChild)

// An object whose deallocation autoreleases another one.
class TChain : public TObject {
 public:
  TObject *next = nullptr;
  void Deallocate() override {
    // Runs while the table is being drained, so it adds an entry to the very table that is
    // releasing this object.
    if (next) next->Autorelease();
    TObject::Deallocate();
  }
};

class TObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drained before the list is cleared, because the drain can itself log "dealloc" entries that
    // would otherwise show up in the coming test.
    TObjectUnit::DrainAutoreleaseTable();
    gEvents.clear();
  }
  void TearDown() override { TObjectUnit::DrainAutoreleaseTable(); }
};

TEST_F(TObjectTest, ConstructorsRunInitializeOnceOnTheMostDerivedClass) {
  TProbe *created = TProbe::Create();
  EXPECT_EQ(gEvents, std::vector<std::string>{"init:0"});
  EXPECT_EQ(created->GetRetainCount(), 1);
  created->Release();

  gEvents.clear();
  // Allocation hands out an object with a count of 1 that has not been initialized, which leaves
  // room to set fields before Initialize sees them.
  TProbe *allocated = TProbe::Allocate();
  EXPECT_TRUE(gEvents.empty()) << "Allocate must not initialize";
  EXPECT_EQ(allocated->GetRetainCount(), 1);
  allocated->value = 5;
  allocated->RequestInitialization();
  // The second request has no effect: the log holds a single "init:5".
  allocated->RequestInitialization();
  EXPECT_EQ(gEvents, std::vector<std::string>{"init:5"});
  allocated->Release();

  // Through the metaclass, as a class found by name is created.
  gEvents.clear();
  const TObjectClass &cls = TProbeChild::StaticClass();
  // Nothing here names the type being created except the class object, yet Initialize still runs
  // the TProbe override, and only once.
  TObject *viaClass = cls.Create();
  EXPECT_TRUE(viaClass->IsMember(TProbe::StaticClass()));
  EXPECT_EQ(gEvents, std::vector<std::string>{"init:0"});
  viaClass->Release();
}

TEST_F(TObjectTest, InstanceIsReleasedOnceAtTheNextDrain) {
  // The single reference belongs to the autorelease table, so the test must not release the
  // object; the drain takes the count from 1 to 0.
  TProbe *instance = TProbe::Instance();
  EXPECT_EQ(instance->GetRetainCount(), 1);
  EXPECT_TRUE(instance->IsAutoreleasing());
  EXPECT_EQ(TObjectUnit::AutoreleaseTableCount(), 1u);
  TObjectUnit::DrainAutoreleaseTable();
  EXPECT_EQ(gEvents.back(), "dealloc");
  EXPECT_EQ(TObjectUnit::AutoreleaseTableCount(), 0u);
}

TEST_F(TObjectTest, DoubleAutoreleaseWarnsAndReleasesTwice) {
  TProbe *object = TProbe::Create();
  // Raises the count to 2 so that each of the two autoreleases has a reference to give up. The
  // second one warns but is still honoured, and the drain brings the count to 0.
  object->Retain();
  StdoutCapture out;
  object->Autorelease();
  object->Autorelease();
  EXPECT_NE(out.Text().find("Warning: attempting to double-autorelease an object of class TProbe ("),
            std::string::npos);
  TObjectUnit::DrainAutoreleaseTable();
  EXPECT_EQ(gEvents.back(), "dealloc");
}

TEST_F(TObjectTest, ObjectsAutoreleasedDuringADrainWaitForTheNextOne) {
  TChain *chain = TObject::CreateInstance<TChain>();
  TProbe *next = TProbe::Create();
  chain->next = next;
  chain->Autorelease();
  // Releases the chain, whose Deallocate puts the probe in the table. The drain leaves that new
  // entry alone, so one entry remains and the probe lives until the second drain.
  TObjectUnit::DrainAutoreleaseTable();
  EXPECT_EQ(TObjectUnit::AutoreleaseTableCount(), 1u);
  EXPECT_TRUE(next->IsAutoreleasing());
  EXPECT_EQ(gEvents, std::vector<std::string>{"init:0"}) << "not released by the drain it was autoreleased in";
  TObjectUnit::DrainAutoreleaseTable();
  EXPECT_EQ(gEvents, (std::vector<std::string>{"init:0", "dealloc"}));
}

// The same chain drained by the event loop itself, as the programs drain: the
// object autoreleased during the end-of-turn drain goes at the end of the next
// turn, which comes without another event.
TEST_F(TObjectTest, TheEventLoopDrainsWhatADrainAutoreleased) {
  TChain *chain = TObject::CreateInstance<TChain>();
  TProbe *next = TProbe::Create();
  chain->next = next;
  chain->Autorelease();
  // Each end of a turn runs the observers; the loop quits after the second.
  struct Turns {
    QEventLoop loop;
    int ends = 0;
    size_t pendingAfterFirst = 0;
  } turns;
  auto observer = [](void *info) {
    auto *t = static_cast<Turns *>(info);
    // Samples the table after the first turn's drain: the chain is gone and the probe it
    // autoreleased is the one entry left.
    if (++t->ends == 1) t->pendingAfterFirst = TObjectUnit::AutoreleaseTableCount();
    if (t->ends == 2) t->loop.quit();
  };
  // Added after the drain's own observer, so it sees what that drain did.
  NSRunLoopAddEndOfTurnObserver(observer, &turns);
  QTimer::singleShot(5000, &turns.loop, &QEventLoop::quit);  // a guard: never reached when the drain works
  turns.loop.exec();
  // The observer holds the address of a local, so it must be removed before this function returns.
  NSRunLoopRemoveEndOfTurnObserver(observer, &turns);
  EXPECT_EQ(turns.pendingAfterFirst, 1u) << "the chained object waits for the next turn";
  EXPECT_EQ(turns.ends, 2) << "a second turn ended without any event";
  EXPECT_EQ(TObjectUnit::AutoreleaseTableCount(), 0u);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"init:0", "dealloc"}));
}

TEST_F(TObjectTest, OverReleaseNeverDestroysTwice) {
  TProbe *object = TProbe::Create();
  // Of the two references, the autorelease below gives one to the table. The first Release takes
  // the count from 2 to 1; the second takes the table's own reference, which warns and destroys
  // the object.
  object->Retain();
  object->Autorelease();
  StdoutCapture out;
  object->Release();
  object->Release();  // its rightful owner is the table: manual over-release
  EXPECT_NE(out.Text().find("Warning: Attempted to manually release an object (TProbe ("), std::string::npos);
  // The destroyed object's entry is gone, so the drain does not touch it.
  EXPECT_EQ(TObjectUnit::AutoreleaseTableCount(), 0u);
  TObjectUnit::DrainAutoreleaseTable();
  EXPECT_EQ((std::count(gEvents.begin(), gEvents.end(), std::string("dealloc"))), 1);
}

TEST_F(TObjectTest, DeallocateWithPositiveCountWarnsAndDestroys) {
  TProbe *object = TProbe::Create();
  object->Retain();
  StdoutCapture out;
  // Destroys the object despite its count of 2, so no Release may follow.
  object->Deallocate();
  EXPECT_NE(out.Text().find("Warning: Trying to deallocate an object with positive retain count"), std::string::npos);
  EXPECT_EQ(gEvents.back(), "dealloc");
}

TEST_F(TObjectTest, PropertiesReadTheirAbsentValues) {
  TObject *object = TObject::Create();
  // An absent integer reads -1, so a stored -1 looks the same to this getter.
  EXPECT_EQ(object->GetIntegerProperty("count"), -1);
  EXPECT_EQ(object->GetStringProperty("name"), "");
  EXPECT_FALSE(object->GetBooleanProperty("flag"));
  EXPECT_EQ(object->GetTypeProperty("any"), nullptr);
  char buffer[4];
  EXPECT_FALSE(object->GetDataProperty("data", buffer, sizeof buffer));
  // Reading creates no store; it exists only while there is at least one property to hold.
  EXPECT_EQ(object->GetPropertyStore(), nullptr);

  object->SetIntegerProperty("count", 7);
  EXPECT_EQ(object->GetIntegerProperty("count"), 7);
  object->RemoveProperty("count");
  EXPECT_EQ(object->GetPropertyStore(), nullptr) << "an emptied store is released";
  EXPECT_EQ(object->GetIntegerProperty("count"), -1);
  object->Release();
}

TEST_F(TObjectTest, PropertiesRoundTripEachKind) {
  TObject *object = TObject::Create();
  object->SetStringProperty("name", "Ελληνικά 名前");
  object->SetBooleanProperty("off", false);
  // The typed setters and this general one share the same storage, so a CoreFoundation constant
  // set here can be read back through the boolean getter.
  object->SetTypeProperty("on", kCFBooleanTrue);
  const char bytes[] = {1, 2, 3, 4, 5};
  object->SetDataProperty("data", sizeof bytes, bytes);
  // A number that no 32-bit integer holds reads 0.
  int64_t big = int64_t(1) << 40;
  CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt64Type, &big);
  object->SetTypeProperty("big", number);
  // Gives up the test's own reference. The value is read again below, so the object has to hold
  // one itself.
  CFRelease(number);

  EXPECT_EQ(object->GetStringProperty("name"), "Ελληνικά 名前");
  EXPECT_FALSE(object->GetBooleanProperty("off"));
  EXPECT_TRUE(object->GetBooleanProperty("on"));
  EXPECT_TRUE(object->GetBooleanProperty("name")) << "any value but the false constant reads true";
  // Two failures read differently: a number too large, here 1099511627776, gives 0, while a value
  // of another type gives -1 like an absent one.
  EXPECT_EQ(object->GetIntegerProperty("big"), 0);
  EXPECT_EQ(object->GetIntegerProperty("name"), -1) << "a string is no integer";
  EXPECT_EQ(object->GetStringProperty("big"), "");

  char fits[5] = {};
  // A buffer of exactly the stored length, five bytes, is enough.
  EXPECT_TRUE(object->GetDataProperty("data", fits, sizeof fits));
  EXPECT_EQ(std::string(fits, 5), std::string(bytes, 5));
  char small[4] = {9, 9, 9, 9};
  EXPECT_FALSE(object->GetDataProperty("data", small, sizeof small)) << "too long for the buffer";
  // The refused read leaves the buffer as it was instead of filling it with the first four bytes.
  EXPECT_EQ(small[0], 9);
  EXPECT_TRUE(object->ContainsProperty("data"));
  EXPECT_FALSE(object->ContainsProperty("nothing"));
  object->Release();
}

TEST_F(TObjectTest, CopyStartsBareAndRunsCopyInstanceVariablesBeforeInitialize) {
  TProbe *source = TProbe::Create();
  source->value = 3;
  source->SetIntegerProperty("x", 1);
  int marker = 0;
  gEvents.clear();
  // The argument is kept as a bare pointer for the copy to consult, and the test compares its
  // address.
  TProbe *copy = static_cast<TProbe *>(source->Copy(&marker));
  EXPECT_EQ(copy->value, 30);
  // Initialize already sees 30, which proves the variables were copied first. The probe's default
  // of 1 is skipped for copies.
  EXPECT_EQ(gEvents, std::vector<std::string>{"init:30"});
  EXPECT_TRUE(copy->DidInitializeFromCopying());
  EXPECT_EQ(copy->GetCopyParameters(), &marker);
  EXPECT_EQ(copy->GetRetainCount(), 1);
  // Properties stay behind with the source, so the copy reads the absent value.
  EXPECT_EQ(copy->GetIntegerProperty("x"), -1);

  TObject *other = source->CopyOfClass(TProbeChild::StaticClass());
  EXPECT_TRUE(other->IsMember(TProbeChild::StaticClass()));
  // Copying into another class yields an object of that class that does not report itself as
  // initialized from a copy.
  EXPECT_FALSE(other->DidInitializeFromCopying());
  other->Release();
  copy->Release();
  source->Release();
}

TEST_F(TObjectTest, MethodsByName) {
  TProbe *object = TProbe::Create();
  TObject *argument = TObject::Create();
  {
    // A call nobody answers does nothing, and says so.
    StdoutCapture out;
    EXPECT_EQ(object->InvokeMethod(ShortString("missing")), nullptr);
    EXPECT_EQ(object->InvokeMethod(ShortString("missing"), argument), nullptr);
    EXPECT_EQ(out.Text(), "Warning: TProbe registers no method \"missing\"\n"
                          "Warning: TProbe registers no method \"missing\"\n");
  }
  EXPECT_FALSE(object->IsMethodRegistered("ping"));

  object->RegisterMethod("ping", &TProbe::Ping);
  object->RegisterMethod("echo", &TProbe::Echo);
  EXPECT_TRUE(object->IsMethodRegistered("ping"));
  // Method objects compare by the member function they wrap, not by the name they were registered
  // under.
  EXPECT_TRUE(object->FindMethod("echo") == TMethod(&TProbe::Echo));
  EXPECT_FALSE(object->FindMethod("echo") == TMethod(&TProbe::Ping));

  object->InvokeMethod(ShortString("ping"));
  EXPECT_EQ(object->InvokeMethod(ShortString("echo"), argument), argument);
  EXPECT_EQ(object->lastArgument, argument);
  // Echo still expects a parameter; a call without one hands it null, replacing the argument
  // remembered from the call before.
  object->InvokeMethod(ShortString("echo"));
  EXPECT_EQ(object->lastArgument, nullptr) << "no argument given";
  // One call of Ping and two of Echo.
  EXPECT_EQ(object->pings, 3);

  // Registering again replaces the method.
  object->RegisterMethod("echo", &TProbe::Ping);
  // Ping takes no parameter, so the argument given here is dropped. The count going from 3 to 4
  // shows that a method ran, and the registration above makes it Ping.
  object->InvokeMethod(ShortString("echo"), argument);
  EXPECT_EQ(object->pings, 4);
  argument->Release();
  object->Release();
}

TEST_F(TObjectTest, DelegateRetainedOrWeak) {
  TObject *owner = TObject::Create();
  TProbe *delegate = TProbe::Create();
  owner->SetDelegate(delegate);
  // Setting a delegate retains it by default, from 1 to 2, and removing it gives that reference
  // back.
  EXPECT_EQ(delegate->GetRetainCount(), 2);
  owner->RemoveDelegate();
  EXPECT_EQ(delegate->GetRetainCount(), 1);
  EXPECT_EQ(owner->ObjectDelegate(), nullptr);

  // Passing false leaves the count at 1, so the owner does not keep the delegate alive.
  owner->SetDelegate(delegate, false);
  EXPECT_EQ(delegate->GetRetainCount(), 1);
  delegate->RegisterMethod("ping", &TProbe::Ping);
  owner->InvokeDelegate("ping");
  EXPECT_EQ(delegate->pings, 1);
  // Drops the last reference and destroys the delegate. The owner must then read null instead of a
  // stale pointer, and invoking the delegate becomes a no-op.
  delegate->Release();
  EXPECT_EQ(owner->ObjectDelegate(), nullptr) << "an unretained delegate reads nil once gone";
  owner->InvokeDelegate("ping");
  owner->Release();
}

TEST_F(TObjectTest, DebugStrings) {
  TProbe *object = TProbe::Create();
  object->Retain();
  char address[32];
  // The debug string prints the address as sixteen upper-case hexadecimal digits padded with
  // zeros, so the expected text is built the same way.
  std::snprintf(address, sizeof address, "%016llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(object)));
  EXPECT_EQ(object->GetDebugString().str(), std::string("TProbe (") + address + ") #2");
  // Passing true leaves out the retain count, the "#2" in the line above.
  EXPECT_EQ(object->GetDebugString(true).str(), std::string("TProbe (") + address + ")");
  object->Release();
  object->Release();
}

TEST_F(TObjectTest, MemoryNotesSkipIgnoredClassesOnly) {
  // Flips a global switch. The second call further down is needed to put it back, or later tests
  // would print notes as well.
  TObjectUnit::ToggleMemoryNotes();
  StdoutCapture out;
  TProbe *object = TProbe::Create();
  object->Retain();
  object->Release();
  object->Release();
  TObjectUnit::ToggleMemoryNotes();
  const std::string text = out.Text();
  for (const char *note : {"* init TProbe (", "* retain TProbe (", "* release TProbe (", "* deallocate TProbe ("})
    EXPECT_NE(text.find(note), std::string::npos) << note;
}

TEST_F(TObjectTest, ObjectVariables) {
  TObject *variable = nullptr;
  TProbe *object = TProbe::Create();
  // Stores the object and retains it, giving a count of 2. The test's own release below leaves the
  // variable as the sole owner.
  TObjectUnit::RetainObject(variable, object);
  EXPECT_EQ(object->GetRetainCount(), 2);
  object->Release();
  // Storing the object the variable already holds must not end it.
  TObjectUnit::RetainObject(variable, object);
  EXPECT_EQ(object->GetRetainCount(), 1);
  // Releases the object and sets the variable to null, so no dangling pointer stays behind.
  TObjectUnit::ReleaseObject(variable);
  EXPECT_EQ(variable, nullptr);
  EXPECT_EQ(gEvents.back(), "dealloc");
}

TEST_F(TObjectTest, TransformAndCFAutorelease) {
  CFStringRef text = CFStringCreateWithCString(nullptr, "held", kCFStringEncodingUTF8);
  // Hands the caller's reference to the table without adding one: the count stays 1, and the test
  // must not call CFRelease afterwards.
  EXPECT_EQ(TObjectUnit::CFAutorelease(text), text);
  EXPECT_EQ(CFGetRetainCount(text), 1);
  TObjectUnit::DrainAutoreleaseTable();  // releases the string with its wrapper

  TProbe *source = TProbe::Create();
  // The result is autoreleased and goes with the drain in TearDown. The source keeps its count of
  // 1 and is still the test's to release.
  TObject *transformed = TObjectUnit::Transform(source, TProbeChild::StaticClass());
  EXPECT_TRUE(transformed->IsAutoreleasing());
  EXPECT_EQ(source->GetRetainCount(), 1);
  source->Release();
}

TEST_F(TObjectTest, ClassRegistry) {
  EXPECT_TRUE(TObjectUnit::ClassRegistered("TObject"));
  EXPECT_TRUE(TObjectUnit::ClassRegistered("TProbe"));
  // The first registration wins.
  TObjectUnit::RegisterClass("TProbe", TProbeChild::StaticClass());
  EXPECT_EQ(TObjectUnit::FindClass(ShortString("TProbe")), &TProbe::StaticClass());

  {
    StdoutCapture out;
    EXPECT_EQ(TObjectUnit::FindClass(ShortString("TNowhere")), nullptr);
    EXPECT_EQ(out.Text(), "Warning: The class TNowhere is not registered.\n");
  }
  {
    StdoutCapture out;
    EXPECT_EQ(TObjectUnit::AllocateClass("TNowhere"), nullptr);
    // A failed allocation by name prints the warning twice, where a plain lookup prints it once.
    EXPECT_EQ(out.Text(), "Warning: The class TNowhere is not registered.\n"
                          "Warning: The class TNowhere is not registered.\n");
  }
  ParameterArray parameters(2);
  parameters[0].integer = 10;
  parameters[1].integer = 20;
  TObject *object = TObjectUnit::AllocateClass("TProbe", parameters);
  // Parameter indexes passed to the hook count from 1, so array slot 0 arrives as "param1:10". No
  // "init" entry appears, because allocation does not initialize.
  EXPECT_EQ(gEvents, (std::vector<std::string>{"param1:10", "param2:20"}));
  EXPECT_EQ(object->GetRetainCount(), 1);
  EXPECT_TRUE(TObjectUnit::MemberOfClass(object, "TObject"));
  // A null object is a member of no class, and asking is allowed.
  EXPECT_FALSE(TObjectUnit::MemberOfClass(nullptr, TObject::StaticClass()));
  EXPECT_TRUE(object->IsMember(ShortString("TProbe")));
  object->Release();
  EXPECT_EQ(TObjectUnit::InstanceVarName(TProbe::StaticClass(), "value"), "TProbe.value");
}

}  // namespace
