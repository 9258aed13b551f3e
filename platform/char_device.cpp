/*
 * Keeps a process-wide map from device names to factories and forwards calls on a handle to the
 * CharDevice behind it. DeviceOpen looks up the factory, runs it and hands the raw pointer to the
 * caller, who owns it until DeviceClose deletes it. The registry's lock guards the map alone, not
 * the calls on open devices.
 */
#include "platform/char_device.h"

#include <map>
#include <mutex>
#include <string_view>
#include <utility>

namespace platform {
namespace {

struct Registry {
    std::mutex mutex;
    // std::less<> lets find take a string_view, so a lookup builds no std::string.
    std::map<std::string, DeviceFactory, std::less<>> factories;
};

Registry& TheRegistry() {
    // Built on first use, so a device can be installed even while other static objects are being
    // initialised.
    static Registry registry;
    return registry;
}

// The factory is copied out so that opening runs without the registry lock: a driver's open may
// take time, and a factory may itself look at the registry.
DeviceFactory FindFactory(const char* name) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // A string_view must not be built from a null pointer; DeviceOpen turns a null name away
    // before it calls here.
    const auto found = registry.factories.find(std::string_view(name));
    return found == registry.factories.end() ? DeviceFactory() : found->second;
}

}  // namespace

void InstallDevice(const std::string& name, DeviceFactory factory) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.factories[name] = std::move(factory);
}

void RemoveDevice(const std::string& name) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.factories.erase(name);
}

uint32_t DeviceOpen(const char* name, DeviceHandle* handle) {
    if (handle == nullptr) return DEVICE_ERROR_INVALID_HANDLE;
    *handle = nullptr;
    // The handle is already cleared, so this and the later failures leave the caller with null and
    // not a stale pointer.
    if (name == nullptr) return DEVICE_ERROR_NOT_FOUND;
    const DeviceFactory factory = FindFactory(name);
    if (!factory) return DEVICE_ERROR_NOT_FOUND;
    std::unique_ptr<CharDevice> device = factory();
    if (!device) return DEVICE_ERROR_OPEN_FAILED;
    *handle = device.release();
    return DEVICE_OK;
}

uint32_t DeviceControl(DeviceHandle handle, uint32_t category, uint32_t function, void* parameter,
                       uint32_t parameterMax, uint32_t* parameterLength, void* data,
                       uint32_t dataMax, uint32_t* dataLength) {
    if (handle == nullptr) return DEVICE_ERROR_INVALID_HANDLE;
    return handle->Control(category, function, parameter, parameterMax, parameterLength, data,
                           dataMax, dataLength);
}

uint32_t DeviceRead(DeviceHandle handle, void* buffer, uint32_t count, uint32_t* transferred) {
    // Cleared before the checks, so a rejected call reports 0 bytes.
    if (transferred != nullptr) *transferred = 0;
    if (handle == nullptr || transferred == nullptr) return DEVICE_ERROR_INVALID_HANDLE;
    return handle->Read(buffer, count, transferred);
}

uint32_t DeviceWrite(DeviceHandle handle, const void* buffer, uint32_t count,
                     uint32_t* transferred) {
    if (transferred != nullptr) *transferred = 0;
    if (handle == nullptr || transferred == nullptr) return DEVICE_ERROR_INVALID_HANDLE;
    return handle->Write(buffer, count, transferred);
}

void DeviceInterrupt(DeviceHandle handle) {
    if (handle != nullptr) handle->Interrupt();
}

void DeviceWake(DeviceHandle handle) {
    if (handle != nullptr) handle->Wake();
}

uint32_t DeviceClose(DeviceHandle handle) {
    if (handle == nullptr) return DEVICE_ERROR_INVALID_HANDLE;
    // The pointer dangles from here on, so no thread may still be inside a call on it; a blocked
    // reader has to be interrupted and finished first.
    delete handle;
    return DEVICE_OK;
}

}  // namespace platform
