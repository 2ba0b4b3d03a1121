// Names for the slots of the keyword tables whose values the code addresses. kCount is the number
// of rows.
#pragma once

#include <cstddef>

// MapDBClientOptionTable
namespace admintool::client_key {
enum Slot : size_t {
  kUserID,
  kPassword,
  kDatabaseName,
  kDatabaseFile,
  kDatabaseSwitches,
  kServerName,
  kUnconditional,
  kStartLine,
  kConnectionName,
  kAutoStop,
  kDataSourceName,
  kIntegrated,
  kFileDataSourceName,
  kEncryptedPassword,
  kCommBufferSize,
  kDebug,
  kEncryption,
  kLivenessTimeout,
  kLogFile,
  kDisableMultiRowFetch,
  kCommLinks,
  kAutoStart,
  kCharset,
  kForceStart,
  kPktDump,
  kAppInfo,
  kPrefetchRows,
  kPrefetchBuffer,
  kDatabaseKey,
  kCompress,
  kCompressionThreshold,
  kIdleTimeout,
  kLanguage,
  kLazyClose,
  kIgnoreSQLCONNECT,
  kIgnoreCache,
  kRetryConnectionTimeout,
  kKerberos,
  kTraceLevel,
  kTraceLog,
  kNewPassword,
  kElevate,
  kConnectionPool,
  kHost,
  kNodeType,
  kAppConnTimeout,
  kLogicalServer,
  kRedirect,
  kSecurityToken,
  kCount,
};
}  // namespace admintool::client_key

// MapODBCOptionTable
namespace admintool::odbc_key {
enum Slot : size_t {
  kDescription,
  kMSApplications,
  kPreventNotCapable,
  kTranslationName,
  kTranslationDLL,
  kTranslationOption,
  kDriver,
  kLazyAutocommit,
  kLazierAutocommit,
  kAutoPreCommit,
  kVBRDO,
  kDescribeCursor,
  kIsolationLevel,
  kDelphi,
  kSaveFile,
  kInitString,
  kGetTypeInfoChar,
  kPrefetchOnOpen,
  kSuppressWarnings,
  kDatabase,
  kEscape,
  kMatView,
  kSuppressInfoForDataTypes,
  kCount,
};
}  // namespace admintool::odbc_key

// MapTLSOptionTable
namespace admintool::tls_key {
enum Slot : size_t {
  kTrustedCertificates,
  kCertificateCompany,
  kCertificateName,
  kCertificateUnit,
  kIdentity,
  kIdentityPassword,
  kTlsType,
  kFips,
  kCount,
};
}  // namespace admintool::tls_key

// MapOracleOptionTable
namespace admintool::oracle_key {
enum Slot : size_t {
  kDataSourceName,
  kDriver,
  kUserID,
  kPassword,
  kSID,
  kEncryptedPassword,
  kProcResults,
  kArraySize,
  kEnableMSDTC,
  kProcOwner,
  kServiceName,
  kCount,
};
}  // namespace admintool::oracle_key

// MapDBTOptionTable
namespace admintool::dbt_key {
enum Slot : size_t {
  kMemory,
  kFireTriggers,
  kSendTriggers,
  kSendColumnNames,
  kVerbose,
  kDebug,
  kOfflineDirectory,
  kScriptVersion,
  kSchedule,
  kIncrement,
  kLockTables,
  kConflictRetries,
  kDisablePolling,
  kPollingPeriod,
  kIgnoreHookErrors,
  kSiteScriptName,
  kIgnoreScheduling,
  kNewTarvosPwd,
  kTarvosPwd,
  kSendDownloadACK,
  kErrorLogSendLimit,
  kTableOrder,
  kDownloadBufferSize,
  kCommunicationType,
  kCommunicationAddress,
  kVerboseMin,
  kVerboseRowCounts,
  kVerboseOptions,
  kVerboseRowValues,
  kVerboseHooks,
  kVerboseUpload,
  kHoverRescanThreshold,
  kUploadOnly,
  kDownloadOnly,
  kVerboseDownload,
  kContinueDownload,
  kDownloadReadSize,
  kMirrorLogDirectory,
  kNoSyncOnStartup,
  kTableOrderChecking,
  kBufferDownload,
  kCount,
};
}  // namespace admintool::dbt_key
