/*
 * Holds the failure texts that the check and throw macros and the message classes use. Several
 * differ only in case, punctuation or spelling, so choose a constant by its exact text and not by
 * the nearest name. Messages that mention a name are split into pieces joined around it, which is
 * why some pieces begin or end with a space or a quote.
 */
#pragma once

// The translator's failure texts, kept verbatim (their spelling included):
// callers and files in the field compare them.
namespace kyv {
namespace b2x_msg {

// B2X_CHECK_NOT_NULL throws this with code 1 in a b2x_nullptr_exception, which a handler for
// b2x_exception does not catch.
inline constexpr const char kNullPtr[] = "Null ptr assersion";

// Streams and byte conversion.
inline constexpr const char kMismatchRead[] = "Mismatch read!";
inline constexpr const char kReadAmountMismatches[] = "Read amount mismatches!";
// Reads into a buffer report a bad offset or count with this text; Write reports the same
// condition with kIndexOutOfRange.
inline constexpr const char kIndexOutOfBounds[] = "Index out of bounds!";
inline constexpr const char kIndexOutOfRange[] = "Index out of range!";
// ReadBytes raises this for a count below zero, while a count of zero gives an empty vector.
inline constexpr const char kNegativeGrow[] = "Negative vector grow size";
// The typed reads raise this only when not a single byte arrived; a partly read value is filled up
// with zeros.
inline constexpr const char kEndOfStream[] = "End of stream encountered";
inline constexpr const char kMismatchWrote[] = "Mismatch wrote bytes";
// Reported when bytes are to go to a stream that has no write cursor, b2x_streamreader among them.
inline constexpr const char kNotImplemented[] = "Not implemented!";
inline constexpr const char kWrongUsage[] = "Wrong usage!";
// A writer stream gives this when its length or position is asked for before a read cursor exists.
inline constexpr const char kNotExpected[] = "Not expected";
inline constexpr const char kWrong[] = "Wrong!";
inline constexpr const char kReadOnlyStream[] = "This method is not supported on read-only stream";
inline constexpr const char kUnexpected[] = "Unexpected!";
// The 16-bit conversions use this one text for an empty vector, a negative index and an index too
// near the end; the wider ones tell such cases apart.
inline constexpr const char kInvalidStartIndex[] = "Invalid start_index!";
inline constexpr const char kVectorEmpty[] = "vector is empty";
inline constexpr const char kIndexOutofRange[] = "index outof range!";
inline constexpr const char kNotEnoughForUInt32[] = "Not enough bytes to produce UInt32 number";
inline constexpr const char kNotEnoughForUInt64[] = "Not enough bytes to produce a 64-bit number";
inline constexpr const char kUnexpectedVecSize[] = "Unexpected number of incoming vec";

// Compound-file reader.
inline constexpr const char kWrongCast[] = "Wrong cast!";
inline constexpr const char kReadBytesMismatches[] = "Read bytes amount mismatches!";
// Differs from kReadBytesMismatches in spelling alone, so merging the two would change a text that
// is compared.
inline constexpr const char kReadBytesMismatcesh[] = "Read bytes amount mismatcesh!";
inline constexpr const char kPositionOutOfRange[] = "position out of range!";
inline constexpr const char kHandlerNotInitialized[] = "FileHandlerNotCorrectlyIntiialized!";
inline constexpr const char kHandlerNotCorrectly[] = "Handler not correctly initialized";
inline constexpr const char kSectorOutOfRange[] = "Sector out of range!";
inline constexpr const char kArgumentOutOfRange[] = "Argument out of range";
inline constexpr const char kArgumentOutOfRangePosition[] = "Argument out of range: position";

// Message-class texts.
inline constexpr const char kContainsCycle[] = " contains a cycle.";
// Encloses the name together with the suffix: for Fat the message reads "The number of sectors
// used by Fat does not match the specified size."
inline constexpr const char kSizeMismatchPrefix[] = "The number of sectors used by ";
inline constexpr const char kSizeMismatchSuffix[] = " does not match the specified size.";
inline constexpr const char kDiFatInconsistent[] = "Inconsistancy found while writing DiFat.";
inline constexpr const char kInvalidSectorInChain[] =
    "Chain could not be build due to an invalid sector id.";
inline constexpr const char kInvalidSectorSize[] = "Inconsistancy found while writing a sector.";
// Opens a quote that kIsInvalid or kInHeaderIsInvalid closes, or the name would stay unquoted on
// one side.
inline constexpr const char kValueFor[] = "The value for '";
inline constexpr const char kIsInvalid[] = "' is invalid.";
inline constexpr const char kInHeaderIsInvalid[] = "' in the header is invalid.";
inline constexpr const char kMagicNumber[] = "Magic Number not found in file.";
inline constexpr const char kReadBytesAmountMismatch[] =
    "The number of bytes read mismatches the specified amount.";
inline constexpr const char kStreamWithName[] = "Stream with name '";
inline constexpr const char kNotFound[] = "' not found.";
// SectorShift gives "The size of SectorShift is not supported."
inline constexpr const char kSizeOf[] = "The size of ";
inline constexpr const char kNotSupported[] = " is not supported.";
inline constexpr const char kMustBeZero[] = " must be zero.";
inline constexpr const char kWrongEntryType[] = "The directory entry is not of type STGTY_STREAM.";

// Writer.
inline constexpr const char kNameTooLong[] =
    "The entry name is longer than the 31 UTF-16 units a compound file can hold.";

// Decryptor.
inline constexpr const char kBadEncryptionHeader[] = "The encryption header is invalid.";

// XML writer and node model.
inline constexpr const char kShouldBeStreamWriter[] = "Should be a stream writer!";
inline constexpr const char kStartWithDocument[] = "Should start with a WriteStartDocument";
// kWrong without the exclamation mark.
inline constexpr const char kWrongPlain[] = "Wrong";
inline constexpr const char kStackEmpty[] = "Stack empty!";
inline constexpr const char kStackIsEmptyLower[] = "stack is empty!";
// Only the capital S separates this from kStackIsEmptyLower.
inline constexpr const char kStackIsEmpty[] = "Stack is empty!";

// Package writer and ZIP adaptors.
inline constexpr const char kIndexOutOfRangePlain[] = "Index out of range";
// kUnexpected without the exclamation mark.
inline constexpr const char kUnexpectedPlain[] = "Unexpected";
inline constexpr const char kEntryTooLarge[] = "A package entry is larger than the reader accepts.";

// Drawing records.
inline constexpr const char kInvalidRecord[] = "Invalid Record";
inline constexpr const char kNotExpectedBang[] = "Not expected!";
inline constexpr const char kOneRelationship[] = "Expected exactly one Relationship in XmlContainer OOXML doc";
inline constexpr const char kEmbeddedPackageUnusable[] = "The embedded Office Open XML package could not be read";
inline constexpr const char kParentOnce[] = "Can only set ParentRecord once";
// Concerns the encryption header's size, and is kept apart from the general kBadEncryptionHeader.
inline constexpr const char kBadHeaderSize[] = "The encryption header size is out of range.";
inline constexpr const char kEmptyBlip[] = "The picture holds no stored bytes.";
inline constexpr const char kBlipTooLarge[] = "The inflated picture exceeds its size limit.";
inline constexpr const char kNoPlaceholder[] = "The format index is empty.";

}  // namespace b2x_msg
}  // namespace kyv
