// The integrated camera's feature operations: each takes a fresh handle from one of the feature controls
// and fails in one of two fixed patterns, the common one and the trigger setters' one.
#include "GenICam/Src/Interface/IntegratedCameraImpl.h"

#include "GenICam/Src/Interface/InterfaceLog.h"

namespace Vorna {
namespace GenICam {
namespace {

// Codes passed to Detail::reportIntegrated by the operations below. kParamInvalid covers a control
// pointer that is null, kAttributeInvalid a node handle that fails isValid(), and kUnknownError an
// operation that was tried and did not succeed, including a value that has no symbol. kNotOpened
// is mostly chosen after a failure: apart from setContinuousModeOn, nothing here tests isOpen() up
// front.
constexpr int kUnknownError = 0x10000000;
constexpr int kNotOpened = 0x10000006;
constexpr int kParamInvalid = 0x10000007;
constexpr int kAttributeInvalid = 0x10000008;
// What the getters that return a long answer on failure. A caller cannot tell it from a node that
// really holds -1, except by the error reported on the way.
constexpr long kFailedLong = -1;

// The caller hands in its own __func__, because __func__ taken here would name this helper instead
// of the public operation that failed.
void reportParamInvalid(const char* function)
{
    Detail::reportIntegrated(kParamInvalid, "param is invalid", function);
}

void reportAttributeInvalid(const char* function)
{
    Detail::reportIntegrated(kAttributeInvalid, "attribute is invalid", function);
}

// A trigger setter's own failure line, logged only.
void logTriggerFailure(const char* function, const char* text)
{
    DADAD_LOG_IN(::KXlog4cpp::PRIORITY_ERROR, function, "%s", text);
}

// The "BalanceRatioSelector" symbol of a channel; null for a type that names none.
const char* balanceRatioSymbol(CIntegratedCamera::EBalanceRatioType type)
{
    switch (type) {
    case CIntegratedCamera::balanceRatioRed:
        return "Red";
    case CIntegratedCamera::balanceRatioGreen:
        return "Green";
    case CIntegratedCamera::balanceRatioBlue:
        return "Blue";
    }
    // The switch has no default, so a number cast to the enum without matching an enumerator ends
    // here. onBalanceRatio turns the null into a failure before it writes the selector.
    return nullptr;
}

}  // namespace

// Failure report of the common pattern. A closed camera gets two reports in this order,
// kUnknownError and then kNotOpened, so the more specific code is the later one. Swapping them
// would leave the general code as the last one reported.
void CIntegratedCamera::Impl::reportFailedNodeOperation(const char* function)
{
    Detail::reportIntegrated(kUnknownError, "unknow error", function);
    if (!isOpen())
        Detail::reportIntegrated(kNotOpened, "the camera has not been opened", function);
}

// Failure report of the trigger pattern: exactly one code, unlike reportFailedNodeOperation. A
// closed camera gives kNotOpened alone, an open one kUnknownError alone.
void CIntegratedCamera::Impl::reportFailedTrigger(const char* function)
{
    if (isOpen())
        Detail::reportIntegrated(kUnknownError, "unknow error", function);
    else
        Detail::reportIntegrated(kNotOpened, "the camera has not been opened", function);
}

// The common pattern: test the control, fetch a handle through the accessor, test the handle, then
// run the operation on it. Each failing stage reports its own code and ends the call, so the
// operation can rely on a valid node and needs to return only true or false. The control is tested
// before isOpen() is ever asked, so a null control gives kParamInvalid even when the camera is
// closed.
template <class Control, class Node, class Operation>
bool CIntegratedCamera::Impl::common(const Memory::TSharedPtr<Control>& control, Node (Control::*accessor)(),
                                     const char* function, Operation operation)
{
    if (!control) {
        reportParamInvalid(function);
        return false;
    }
    // The handle lives for this one call and is not cached, so each operation asks the control for
    // its node again. Node is deduced from the accessor, which makes a lambda for the wrong node
    // type a compile error.
    Node node = ((*control).*accessor)();
    if (!node.isValid()) {
        reportAttributeInvalid(function);
        return false;
    }
    if (operation(node))
        return true;
    reportFailedNodeOperation(function);
    return false;
}

// The trigger setters' pattern. Compared with common(), it leaves out the validity test and lets
// the caller supply a log line of its own, so a node that is unavailable ends in the same report
// as a refused write, not in kAttributeInvalid.
template <class Node, class Operation, class LogOwn>
bool CIntegratedCamera::Impl::trigger(Node (IAcquisitionControl::*accessor)(), const char* function,
                                      Operation operation, LogOwn logFailure)
{
    if (!m_acquisitionControlSptr) {
        reportParamInvalid(function);
        return false;
    }
    // intended: validity is not tested, an invalid handle fails the write
    Node node = ((*m_acquisitionControlSptr).*accessor)();
    if (operation(node))
        return true;
    // The setter's own line goes to the log first and the error code is reported after it.
    // logFailure receives the function name because __func__ inside a lambda would not name the
    // setter.
    logFailure(function);
    reportFailedTrigger(function);
    return false;
}

// Writes an enumeration by looking up the symbol of a numeric value in the table. The lookup runs
// inside the operation, so the control and the node are tested first: with a null control, an
// unknown value is reported as kParamInvalid, not as kUnknownError.
template <class Control>
bool CIntegratedCamera::Impl::setBySymbol(const Memory::TSharedPtr<Control>& control, CEnumNode (Control::*accessor)(),
                                          const Detail::SSymbolTable& table, uint64_t value, const char* function)
{
    return common(control, accessor, function, [&](CEnumNode& node) {
        // a value the table lacks is a write that failed, not one that succeeded
        const char* symbol = Detail::symbolOf(table, value);
        // The null test has to come first: it keeps a missing symbol from reaching the CString
        // constructor, and no write is attempted.
        return symbol != nullptr && node.setValueBySymbol(Infra::CString(symbol));
    });
}

// The reverse of setBySymbol: reads the node's symbol and looks up its number in the table. Value
// is deduced from the caller's variable, so one body serves both unsigned long and the enum types.
// Since true can also mean that the symbol is not in the table, a caller that must notice this
// should set the variable to a recognisable value beforehand.
template <class Value, class Control>
bool CIntegratedCamera::Impl::getBySymbol(const Memory::TSharedPtr<Control>& control, CEnumNode (Control::*accessor)(),
                                          const Detail::SSymbolTable& table, Value& value, const char* function)
{
    return common(control, accessor, function, [&](CEnumNode& node) {
        Infra::CString symbol;
        if (!node.getValueSymbol(symbol))
            return false;
        // intended: a symbol without value here is a success that leaves the variable alone
        uint64_t found = 0;
        if (Detail::valueOf(table, symbol.c_str(), found))
            value = static_cast<Value>(found);
        return true;
    });
}

bool CIntegratedCamera::Impl::setWidth(long width)
{
    return common(m_imageFormatControlSptr, &IImageFormatControl::width, __func__,
                  [width](CIntNode& node) { return node.setValue(width); });
}

long CIntegratedCamera::Impl::getWidth()
{
    int64_t value = kFailedLong;
    const bool read = common(m_imageFormatControlSptr, &IImageFormatControl::width, __func__,
                             [&value](CIntNode& node) { return node.getValue(value); });
    // The flag decides, not the variable: whatever a failed read may have left in value, the
    // caller gets kFailedLong. A node holding 640 gives 640, a failed read gives -1.
    return read ? value : kFailedLong;
}

bool CIntegratedCamera::Impl::setHeight(long height)
{
    return common(m_imageFormatControlSptr, &IImageFormatControl::height, __func__,
                  [height](CIntNode& node) { return node.setValue(height); });
}

long CIntegratedCamera::Impl::getHeight()
{
    int64_t value = kFailedLong;
    const bool read = common(m_imageFormatControlSptr, &IImageFormatControl::height, __func__,
                             [&value](CIntNode& node) { return node.getValue(value); });
    return read ? value : kFailedLong;
}

bool CIntegratedCamera::Impl::setOffsetX(long offsetX)
{
    return common(m_imageFormatControlSptr, &IImageFormatControl::offsetX, __func__,
                  [offsetX](CIntNode& node) { return node.setValue(offsetX); });
}

// Unlike getWidth, this returns success separately from the value, so an offset of -1 would not be
// mistaken for a failure.
bool CIntegratedCamera::Impl::getOffsetX(long& offsetX)
{
    return common(m_imageFormatControlSptr, &IImageFormatControl::offsetX, __func__, [&offsetX](CIntNode& node) {
        // Read into a local of the node's own type, since long and int64_t are not the same type
        // on every platform. The caller's variable changes only after the read has succeeded.
        int64_t value = 0;
        if (!node.getValue(value))
            return false;
        offsetX = value;
        return true;
    });
}

bool CIntegratedCamera::Impl::setOffsetY(long offsetY)
{
    return common(m_imageFormatControlSptr, &IImageFormatControl::offsetY, __func__,
                  [offsetY](CIntNode& node) { return node.setValue(offsetY); });
}

bool CIntegratedCamera::Impl::getOffsetY(long& offsetY)
{
    return common(m_imageFormatControlSptr, &IImageFormatControl::offsetY, __func__, [&offsetY](CIntNode& node) {
        int64_t value = 0;
        if (!node.getValue(value))
            return false;
        offsetY = value;
        return true;
    });
}

// Writes the four values of the region in one call. It does not go through common() because that
// handles a single node, but it follows the same order of tests and the same failure reports.
// There is no rollback: false can mean that part of the new region is already in place.
bool CIntegratedCamera::Impl::setROI(long offsetX, long offsetY, long width, long height)
{
    if (!m_imageFormatControlSptr) {
        reportParamInvalid(__func__);
        return false;
    }
    IImageFormatControl& format = *m_imageFormatControlSptr;
    // nodes and values are paired by index, so both arrays must keep the same order. That order is
    // also the order of the writes: offsetX, offsetY, width, height.
    CIntNode nodes[] = {format.offsetX(), format.offsetY(), format.width(), format.height()};
    const long values[] = {offsetX, offsetY, width, height};
    // All four handles are tested before the first write, so one invalid node leaves the whole
    // region untouched.
    for (const CIntNode& node : nodes) {
        if (!node.isValid()) {
            reportAttributeInvalid(__func__);
            return false;
        }
    }
    // every write is tried, whatever the earlier ones answered; the ones that succeeded stay
    bool allWritten = true;
    // setValue stands on the left of && so that it is called even when allWritten is already
    // false; the other way round, the first refusal would skip the rest. If only width is refused,
    // i = 2 makes allWritten false, height is still written at i = 3, and the result stays false
    // with one report.
    for (size_t i = 0; i < 4; ++i)
        allWritten = nodes[i].setValue(values[i]) && allWritten;
    if (allWritten)
        return true;
    reportFailedNodeOperation(__func__);
    return false;
}

bool CIntegratedCamera::Impl::setPixelFormat(unsigned long pixelFormat)
{
    return setBySymbol(m_imageFormatControlSptr, &IImageFormatControl::pixelFormat, Detail::kPixelFormatTable,
                       pixelFormat, __func__);
}

bool CIntegratedCamera::Impl::getPixelFormat(unsigned long& pixelFormat)
{
    return getBySymbol(m_imageFormatControlSptr, &IImageFormatControl::pixelFormat, Detail::kPixelFormatTable,
                       pixelFormat, __func__);
}

// Hands over the node's symbol as text. No table is involved, so a symbol unknown to this code
// still reaches the caller.
bool CIntegratedCamera::Impl::getPixelSize(Infra::CString& pixelSize)
{
    return common(m_imageFormatControlSptr, &IImageFormatControl::PixelSize, __func__,
                  [&pixelSize](CEnumNode& node) { return node.getValueSymbol(pixelSize); });
}

bool CIntegratedCamera::Impl::setXRevise(bool reverse)
{
    return common(m_imageFormatControlSptr, &IImageFormatControl::reverseX, __func__,
                  [reverse](CBoolNode& node) { return node.setValue(reverse); });
}

bool CIntegratedCamera::Impl::getXRevise()
{
    bool value = false;
    const bool read = common(m_imageFormatControlSptr, &IImageFormatControl::reverseX, __func__,
                             [&value](CBoolNode& node) { return node.getValue(value); });
    // False means either that the image is not reversed or that the read failed; only the reported
    // error tells them apart. saveConfigFile uses this answer as it is, and so does getYRevise's.
    return read && value;
}

bool CIntegratedCamera::Impl::setYRevise(bool reverse)
{
    return common(m_imageFormatControlSptr, &IImageFormatControl::reverseY, __func__,
                  [reverse](CBoolNode& node) { return node.setValue(reverse); });
}

bool CIntegratedCamera::Impl::getYRevise()
{
    bool value = false;
    const bool read = common(m_imageFormatControlSptr, &IImageFormatControl::reverseY, __func__,
                             [&value](CBoolNode& node) { return node.getValue(value); });
    return read && value;
}

bool CIntegratedCamera::Impl::setExposureTime(double exposureTime)
{
    return common(m_acquisitionControlSptr, &IAcquisitionControl::exposureTime, __func__,
                  [exposureTime](CDoubleNode& node) { return node.setValue(exposureTime); });
}

// The node writes straight into the caller's variable. A null control or an invalid handle leaves
// it alone; after a failed read its content depends on the node.
bool CIntegratedCamera::Impl::getExposureTime(double& exposureTime)
{
    return common(m_acquisitionControlSptr, &IAcquisitionControl::exposureTime, __func__,
                  [&exposureTime](CDoubleNode& node) { return node.getValue(exposureTime); });
}

// The gain is the floating-point node behind gainRaw(), the same one getGain reads and the
// "GainRaw" element of the configuration file goes through.
bool CIntegratedCamera::Impl::setGain(double gain)
{
    return common(m_analogControlSptr, &IAnalogControl::gainRaw, __func__,
                  [gain](CDoubleNode& node) { return node.setValue(gain); });
}

bool CIntegratedCamera::Impl::getGain(double& gain)
{
    return common(m_analogControlSptr, &IAnalogControl::gainRaw, __func__,
                  [&gain](CDoubleNode& node) { return node.getValue(gain); });
}

bool CIntegratedCamera::Impl::setGamma(double gamma)
{
    return common(m_analogControlSptr, &IAnalogControl::gamma, __func__,
                  [gamma](CDoubleNode& node) { return node.setValue(gamma); });
}

bool CIntegratedCamera::Impl::getGamma(double& gamma)
{
    return common(m_analogControlSptr, &IAnalogControl::gamma, __func__,
                  [&gamma](CDoubleNode& node) { return node.getValue(gamma); });
}

bool CIntegratedCamera::Impl::setBrightness(long brightness)
{
    return common(m_ispControlSptr, &IISPControl::brightness, __func__,
                  [brightness](CIntNode& node) { return node.setValue(brightness); });
}

long CIntegratedCamera::Impl::getBrightness()
{
    int64_t value = kFailedLong;
    const bool read = common(m_ispControlSptr, &IISPControl::brightness, __func__,
                             [&value](CIntNode& node) { return node.getValue(value); });
    return read ? value : kFailedLong;
}

bool CIntegratedCamera::Impl::setContrast(long contrast)
{
    return common(m_ispControlSptr, &IISPControl::contrast, __func__,
                  [contrast](CIntNode& node) { return node.setValue(contrast); });
}

long CIntegratedCamera::Impl::getContrast()
{
    int64_t value = kFailedLong;
    const bool read = common(m_ispControlSptr, &IISPControl::contrast, __func__,
                             [&value](CIntNode& node) { return node.getValue(value); });
    return read ? value : kFailedLong;
}

// Shared by the setter and getter of the balance ratio. One ratio node serves three channels, so
// the selector has to be written before the ratio is touched. Even a read therefore changes the
// camera's state: asking for balanceRatioBlue leaves the selector on "Blue", and neither success
// nor failure puts the earlier channel back. shownRatio is used only in the log line for an
// invalid type.
template <class Operation>
bool CIntegratedCamera::Impl::onBalanceRatio(EBalanceRatioType type, double shownRatio, const char* function,
                                             Operation operation)
{
    if (!m_analogControlSptr) {
        reportParamInvalid(function);
        return false;
    }
    CEnumNode selector = m_analogControlSptr->balanceRatioSelector();
    if (!selector.isValid()) {
        reportAttributeInvalid(function);
        return false;
    }
    const char* symbol = balanceRatioSymbol(type);
    if (symbol == nullptr)
        DADAD_LOG_IN(::KXlog4cpp::PRIORITY_ERROR, function,
                     "input balanceRatioType is invalid, balanceRatioType:%d, balanceRatioValue:%lf.",
                     static_cast<int>(type), shownRatio);
    // An unnamed type and a refused selector write end alike. Going on after either would apply
    // the operation to whichever channel was selected before.
    if (symbol == nullptr || !selector.setValueBySymbol(Infra::CString(symbol))) {
        reportFailedNodeOperation(function);
        return false;
    }
    // Fetched only after the selector write has succeeded. From here on a failure leaves the
    // selector on the new channel.
    CDoubleNode ratio = m_analogControlSptr->balanceRatio();
    if (!ratio.isValid()) {
        reportAttributeInvalid(function);
        return false;
    }
    if (operation(ratio))
        return true;
    reportFailedNodeOperation(function);
    return false;
}

bool CIntegratedCamera::Impl::setBalanceRatioSelector(EBalanceRatioType type, double ratio)
{
    return onBalanceRatio(type, ratio, __func__, [ratio](CDoubleNode& node) { return node.setValue(ratio); });
}

bool CIntegratedCamera::Impl::getBalanceRatioSelector(EBalanceRatioType type, double& ratio)
{
    return onBalanceRatio(type, ratio, __func__, [&ratio](CDoubleNode& node) { return node.getValue(ratio); });
}

// Prepares free running: continuous acquisition with the trigger mode off for every trigger the
// selector lists. The steps are separate writes with no rollback, so a failure midway keeps the
// acquisition mode and the triggers already switched off.
bool CIntegratedCamera::Impl::setContinuousModeOn()
{
    // Tested first, so a closed camera reports kNotOpened here even if the control is null as
    // well; operations built on common() would report kParamInvalid in that case.
    if (!isOpen()) {
        Detail::reportIntegrated(kNotOpened, "the camera has not been opened", __func__);
        return false;
    }
    if (!m_acquisitionControlSptr) {
        reportParamInvalid(__func__);
        return false;
    }
    // intended: the failures past here are logged only, the node layer's codes stay
    IAcquisitionControl& acquisition = *m_acquisitionControlSptr;
    if (!acquisition.acquisitionMode().setValueBySymbol("Continuous")) {
        KXLOG_ERROR("set acquisition Mode failed, mode:[%s].", "Continuous");
        return false;
    }
    CEnumNode selector = acquisition.triggerSelector();
    // The list is taken once, before the loop starts moving the selector. If it is empty, the loop
    // does nothing and the call succeeds with only the acquisition mode written.
    const Infra::TVector<Infra::CString> symbols = selector.getEnumSymbolList();
    for (const Infra::CString& symbol : symbols) {
        // The trigger mode belongs to the trigger currently selected, so the selector write must
        // precede each "Off". Two symbols make four writes: first symbol, "Off", second symbol,
        // "Off". The selector is left on the last symbol, which matters to a later setTriggerMode
        // or setTriggerSource.
        if (!selector.setValueBySymbol(symbol)) {
            KXLOG_ERROR("set trigger selector failed. name:[%s].", symbol.c_str());
            return false;
        }
        if (!acquisition.triggerMode().setValueBySymbol("Off")) {
            KXLOG_ERROR("set trigger mode failed! mode:[%s]", "Off");
            return false;
        }
    }
    return true;
}

// Chooses the trigger that later mode, source, activation and delay writes refer to, following
// GenICam's selector convention. Call it before those setters; setContinuousModeOn also moves the
// selector.
bool CIntegratedCamera::Impl::setTriggerSelector(ETriggerSelector selector)
{
    return trigger(
        &IAcquisitionControl::triggerSelector, __func__,
        [selector](CEnumNode& node) {
            const char* symbol = Detail::symbolOf(Detail::kTriggerSelectorTable, static_cast<uint64_t>(selector));
            // A value missing from the table makes the operation false without a write, and then
            // takes the same log and report path as a write the node refused.
            return symbol != nullptr && node.setValueBySymbol(Infra::CString(symbol));
        },
        [](const char* function) { logTriggerFailure(function, "TriggerSelector set failed."); });
}

bool CIntegratedCamera::Impl::setTriggerMode(ETriggerMode mode)
{
    return trigger(
        &IAcquisitionControl::triggerMode, __func__,
        [mode](CEnumNode& node) {
            const char* symbol = Detail::symbolOf(Detail::kTriggerModeTable, static_cast<uint64_t>(mode));
            return symbol != nullptr && node.setValueBySymbol(Infra::CString(symbol));
        },
        [](const char* function) { logTriggerFailure(function, "TriggerMode set failed."); });
}

bool CIntegratedCamera::Impl::setTriggerSource(ETriggerSource source)
{
    return trigger(
        &IAcquisitionControl::triggerSource, __func__,
        [source](CEnumNode& node) {
            const char* symbol = Detail::symbolOf(Detail::kTriggerSourceTable, static_cast<uint64_t>(source));
            return symbol != nullptr && node.setValueBySymbol(Infra::CString(symbol));
        },
        [source](const char* function) {
            // Logs the number the caller passed, not a symbol, so the line is still useful when
            // the table has no symbol for it.
            DADAD_LOG_IN(::KXlog4cpp::PRIORITY_ERROR, function, "TriggerSource set failed, triggerSource:%d.",
                         static_cast<int>(source));
        });
}

bool CIntegratedCamera::Impl::setTriggerActivation(ETriggerActivation activation)
{
    return trigger(
        &IAcquisitionControl::triggerActivation, __func__,
        [activation](CEnumNode& node) {
            const char* symbol = Detail::symbolOf(Detail::kTriggerActivationTable, static_cast<uint64_t>(activation));
            return symbol != nullptr && node.setValueBySymbol(Infra::CString(symbol));
        },
        [activation](const char* function) {
            DADAD_LOG_IN(::KXlog4cpp::PRIORITY_ERROR, function, "TriggerActivation set failed, triggerActivation:%d.",
                         static_cast<int>(activation));
        });
}

bool CIntegratedCamera::Impl::setTriggerDelay(double delay)
{
    return trigger(
        &IAcquisitionControl::triggerDelay, __func__, [delay](CDoubleNode& node) { return node.setValue(delay); },
        [delay](const char* function) {
            DADAD_LOG_IN(::KXlog4cpp::PRIORITY_ERROR, function, "TriggerDelay set failed, triggerDalay:%lf.", delay);
        });
}

// The command runs through the trigger pattern as well, so a failure gives one log line and then
// one code, chosen by whether the camera is open.
bool CIntegratedCamera::Impl::executeSoftTriggerCmd()
{
    return trigger(
        &IAcquisitionControl::triggerSoftware, __func__, [](CCmdNode& node) { return node.execute(); },
        [](const char* function) { logTriggerFailure(function, "Software Trigger is failed."); });
}

// Shared by the frame rate and the line rate: switches the rate's enable node on, then writes the
// rate. Success leaves the enable node on, whatever it was before. The accessors come in pairs,
// and mixing a frame accessor with a line accessor would compile, since the types are the same.
bool CIntegratedCamera::Impl::setRate(CBoolNode (IAcquisitionControl::*enableAccessor)(),
                                      CDoubleNode (IAcquisitionControl::*rateAccessor)(), double rate,
                                      const char* function)
{
    if (!m_acquisitionControlSptr) {
        reportParamInvalid(function);
        return false;
    }
    IAcquisitionControl& acquisition = *m_acquisitionControlSptr;
    CBoolNode enable = (acquisition.*enableAccessor)();
    if (!enable.isValid()) {
        reportAttributeInvalid(function);
        return false;
    }
    // Both handles are tested before anything is written, so an unavailable rate node cannot leave
    // the enable node switched on.
    CDoubleNode rateNode = (acquisition.*rateAccessor)();
    if (!rateNode.isValid()) {
        reportAttributeInvalid(function);
        return false;
    }
    bool wasEnabled = false;
    // The old state must be read before it is overwritten, because the restore below depends on
    // it. If that read fails, || skips the write and the camera is left as it was.
    if (!enable.getValue(wasEnabled) || !enable.setValue(true)) {
        reportFailedNodeOperation(function);
        return false;
    }
    // With the enable node off beforehand, a refused rate runs off, on, refused, off. If it was
    // already on, the restore writes true again.
    if (rateNode.setValue(rate))
        return true;
    // put back before reporting, so that the facade's code stays the last error whatever the restore meets
    enable.setValue(wasEnabled);
    reportFailedNodeOperation(function);
    return false;
}

bool CIntegratedCamera::Impl::setAcquisitionFrameRate(double rate)
{
    return setRate(&IAcquisitionControl::acquisitionFrameRateEnable, &IAcquisitionControl::acquisitionFrameRate, rate,
                   __func__);
}

// Reads the rate node alone. The enable node is neither consulted nor changed, so the answer does
// not say whether the rate is in force.
bool CIntegratedCamera::Impl::getAcquisitionFrameRate(double& rate)
{
    return common(m_acquisitionControlSptr, &IAcquisitionControl::acquisitionFrameRate, __func__,
                  [&rate](CDoubleNode& node) { return node.getValue(rate); });
}

// Writes only the switch and leaves the rate node alone. It is the way to turn the limit off again
// after setAcquisitionFrameRate, which leaves it on.
bool CIntegratedCamera::Impl::setAcquisitionFrameRateEnable(bool enable)
{
    return common(m_acquisitionControlSptr, &IAcquisitionControl::acquisitionFrameRateEnable, __func__,
                  [enable](CBoolNode& node) { return node.setValue(enable); });
}

bool CIntegratedCamera::Impl::setAcquisitionLineRate(double rate)
{
    return setRate(&IAcquisitionControl::acquisitionLineRateEnable, &IAcquisitionControl::acquisitionLineRate, rate,
                   __func__);
}

bool CIntegratedCamera::Impl::getAcquisitionLineRate(double& rate)
{
    return common(m_acquisitionControlSptr, &IAcquisitionControl::acquisitionLineRate, __func__,
                  [&rate](CDoubleNode& node) { return node.getValue(rate); });
}

bool CIntegratedCamera::Impl::setAcquisitionLineRateEnable(bool enable)
{
    return common(m_acquisitionControlSptr, &IAcquisitionControl::acquisitionLineRateEnable, __func__,
                  [enable](CBoolNode& node) { return node.setValue(enable); });
}

bool CIntegratedCamera::Impl::setLineSelector(ELineSelector selector)
{
    return setBySymbol(m_digitalIOControlSptr, &IDigitalIOControl::lineSelector, Detail::kLineSelectorTable,
                       static_cast<uint64_t>(selector), __func__);
}

// As in the other getters built on getBySymbol, true does not prove that selector was assigned: a
// symbol missing from kLineSelectorTable leaves it as the caller set it.
bool CIntegratedCamera::Impl::getLineSelector(ELineSelector& selector)
{
    return getBySymbol(m_digitalIOControlSptr, &IDigitalIOControl::lineSelector, Detail::kLineSelectorTable, selector,
                       __func__);
}

bool CIntegratedCamera::Impl::setLineSource(ELineSource source)
{
    return setBySymbol(m_digitalIOControlSptr, &IDigitalIOControl::LineSource, Detail::kLineSourceTable,
                       static_cast<uint64_t>(source), __func__);
}

bool CIntegratedCamera::Impl::getLineSource(ELineSource& source)
{
    return getBySymbol(m_digitalIOControlSptr, &IDigitalIOControl::LineSource, Detail::kLineSourceTable, source,
                       __func__);
}

bool CIntegratedCamera::Impl::setLineDebouncerTimeAbs(double time)
{
    return common(m_digitalIOControlSptr, &IDigitalIOControl::lineDebouncerTimeAbs, __func__,
                  [time](CDoubleNode& node) { return node.setValue(time); });
}

bool CIntegratedCamera::Impl::getLineDebouncerTimeAbs(double& time)
{
    return common(m_digitalIOControlSptr, &IDigitalIOControl::lineDebouncerTimeAbs, __func__,
                  [&time](CDoubleNode& node) { return node.getValue(time); });
}

bool CIntegratedCamera::Impl::setUserOutputSelector(EUserOutputSelector selector)
{
    return setBySymbol(m_digitalIOControlSptr, &IDigitalIOControl::userOutputSelector, Detail::kUserOutputSelectorTable,
                       static_cast<uint64_t>(selector), __func__);
}

bool CIntegratedCamera::Impl::getUserOutputSelector(EUserOutputSelector& selector)
{
    return getBySymbol(m_digitalIOControlSptr, &IDigitalIOControl::userOutputSelector, Detail::kUserOutputSelectorTable,
                       selector, __func__);
}

// By GenICam's selector convention the value belongs to the output currently selected, so
// setUserOutputSelector comes first. getUserOutputValue depends on the same selection.
bool CIntegratedCamera::Impl::setUserOutputValue(bool value)
{
    return common(m_digitalIOControlSptr, &IDigitalIOControl::userOutputValue, __func__,
                  [value](CBoolNode& node) { return node.setValue(value); });
}

bool CIntegratedCamera::Impl::getUserOutputValue(bool& value)
{
    return common(m_digitalIOControlSptr, &IDigitalIOControl::userOutputValue, __func__,
                  [&value](CBoolNode& node) { return node.getValue(value); });
}

bool CIntegratedCamera::Impl::setGevGVSPExtendedIDMode(EGevGVSPExtendedIDMode mode)
{
    return setBySymbol(m_transportLayerControlSptr, &ITransportLayerControl::gevGVSPExtendedIDMode,
                       Detail::kGevGVSPExtendedIDModeTable, static_cast<uint64_t>(mode), __func__);
}

bool CIntegratedCamera::Impl::getGevGVSPExtendedIDMode(EGevGVSPExtendedIDMode& mode)
{
    return getBySymbol(m_transportLayerControlSptr, &ITransportLayerControl::gevGVSPExtendedIDMode,
                       Detail::kGevGVSPExtendedIDModeTable, mode, __func__);
}

// Builds its node from the camera pointer and the feature name instead of asking a control, so it
// repeats the tests of common() by hand. A null text and a null camera share kParamInvalid.
// isOpen() is not consulted, and a refused write adds no report here; when loadConfigFile is the
// caller, it reports its own load failure afterwards.
bool CIntegratedCamera::Impl::setDeviceUserID(const char* userId)
{
    if (userId == nullptr || !m_cameraSptr) {
        reportParamInvalid(__func__);
        return false;
    }
    CStringNode node(m_cameraSptr, "DeviceUserID");
    if (!node.isValid()) {
        reportAttributeInvalid(__func__);
        return false;
    }
    // intended: a refused write keeps the node layer's code
    return node.setValue(Infra::CString(userId));
}

}  // namespace GenICam
}  // namespace Vorna
