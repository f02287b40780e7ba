-- System schema KORPUSDB for MySQL / MariaDB: badges, clients, product versions, jobs, and the
-- access protocol, control areas, access codes and booking protocol that the terminals feed.
-- Running the script drops and recreates these tables, so it also resets them to empty.
--
-- The server must run with lower_case_table_names=1: the statements name the same tables as
-- KORPUSDB.KPS402ZPK and KorpusDb.Kps402Zpk. Texts are latin1, the bytes of Windows-1252.
-- Texts are as wide as the values the program passes on (terminal 255, badge 20, control
-- area 5, sequence number 3); a longer value is refused by the server's strict mode, as Oracle
-- and SQL Server refuse it. Texts that come from a booking line may be empty, which Oracle
-- stores as NULL, so they are nullable everywhere. Tables that the program fills have an
-- AUTO_INCREMENT key (ZpkNum, BPRNUM) that the program never sets; it keeps the rows in the
-- order written.

CREATE DATABASE IF NOT EXISTS KORPUSDB DEFAULT CHARACTER SET latin1 COLLATE latin1_german1_ci;

DROP TABLE IF EXISTS KORPUSDB.KPS301ASW;
DROP TABLE IF EXISTS KORPUSDB.KPS112MND;
DROP TABLE IF EXISTS KORPUSDB.KPS110LIZ;
DROP TABLE IF EXISTS KORPUSDB.KPS500JOB;
DROP TABLE IF EXISTS KORPUSDB.Kps401Zls;
DROP TABLE IF EXISTS KORPUSDB.Kps402Zpk;
DROP TABLE IF EXISTS KORPUSDB.Kps405Zzs;
DROP TABLE IF EXISTS KORPUSDB.O2009BUCHPROT;

-- Clients: each client (licence, number) keeps its personnel data in its own schema MndSch.
CREATE TABLE KORPUSDB.KPS112MND (
  MndLiz  INT          NOT NULL,              -- licence the client belongs to
  MndNum  INT          NOT NULL,              -- client number within the licence
  MndSch  VARCHAR(20)  NOT NULL,              -- schema of the client's personnel data
  MndNam  VARCHAR(50)  NULL,                  -- client name
  PRIMARY KEY (MndLiz, MndNum)
) ENGINE=InnoDB;

-- Badges: who held badge AswNum from AswGvo to AswGbi (either bound may be open, NULL).
-- A badge may be reissued, so the same number appears in several rows with different periods.
CREATE TABLE KORPUSDB.KPS301ASW (
  AswNum  VARCHAR(20)  NOT NULL,              -- badge number as the terminals send it
  AswPnr  VARCHAR(8)   NOT NULL,              -- personnel number of the holder
  AswNam  VARCHAR(50)  NULL,                  -- name of the holder
  AswGvo  DATE         NULL,                  -- first day of validity
  AswGbi  DATE         NULL,                  -- last day of validity
  AswLiz  INT          NOT NULL,              -- client of the holder: KPS112MND.MndLiz
  AswMnd  INT          NOT NULL,              -- ... and KPS112MND.MndNum
  KEY Kps301AswNum (AswNum)
) ENGINE=InnoDB;

-- Installed product modules and their versions; LIZPRD begins with the eight-character
-- product code (e.g. '4718-205' for request processing).
CREATE TABLE KORPUSDB.KPS110LIZ (
  LIZPRD  VARCHAR(20)  NOT NULL,              -- product code and edition
  LIZVER  VARCHAR(10)  NULL,                  -- version, e.g. '05.95'
  PRIMARY KEY (LIZPRD)
) ENGINE=InnoDB;

-- Jobs that a background component polls; JOBPRM '1' asks it to run the job once.
CREATE TABLE KORPUSDB.KPS500JOB (
  JOBNUM  INT          NOT NULL AUTO_INCREMENT,
  JOBDA1  VARCHAR(14)  NOT NULL,              -- job key: creation stamp yyyymmddhhmmss
  JOBKE2  VARCHAR(30)  NOT NULL,              -- job key: job name
  JOBPRM  VARCHAR(10)  NULL,                  -- start flag: '1' start requested, '0' or NULL idle
  PRIMARY KEY (JOBNUM)
) ENGINE=InnoDB;

-- Control areas: which control area each reader of an access terminal guards.
CREATE TABLE KORPUSDB.Kps401Zls (
  ZlsTrm  VARCHAR(255) NOT NULL,              -- terminal
  ZlsLes  INT          NOT NULL,              -- reader number at the terminal
  ZlsZko  VARCHAR(5)   NULL,                  -- control area
  KEY Kps401ZlsTrm (ZlsTrm(40), ZlsLes)
) ENGINE=InnoDB;

-- Access protocol: one row per badge presented at an access reader.
CREATE TABLE KORPUSDB.Kps402Zpk (
  ZpkNum  BIGINT       NOT NULL AUTO_INCREMENT,
  ZpkTrm  VARCHAR(255) NULL,                  -- terminal
  ZpkLes  INT          NOT NULL,              -- reader number
  ZpkDtm  DATE         NOT NULL,              -- booking date
  ZpkUhr  DATETIME     NOT NULL,              -- booking date and time
  ZpkAsw  VARCHAR(20)  NULL,                  -- badge number as presented
  ZpkZus  INT          NOT NULL,              -- authorization code
  ZpkFcd  VARCHAR(3)   NULL,                  -- function code (not filled by the terminals)
  ZpkMld  VARCHAR(50)  NULL,                  -- message (not filled by the terminals)
  ZpkDat  DATETIME     NOT NULL,              -- when the row was written
  ZpkLfd  VARCHAR(3)   NOT NULL,              -- sequence number within the transfer, 001..999
  ZpkZko  VARCHAR(5)   NULL,                  -- control area of the reader, '' when unknown
  PRIMARY KEY (ZpkNum),
  KEY Kps402ZpkAsw (ZpkAsw, ZpkDtm)
) ENGINE=InnoDB;

-- Access codes: the access time code of a request terminal and its authorization number.
CREATE TABLE KORPUSDB.Kps405Zzs (
  ZzsTcd  VARCHAR(23)  NOT NULL,              -- access time code (code head and tail)
  ZzsNum  INT          NOT NULL,              -- authorization number
  KEY Kps405ZzsTcd (ZzsTcd)
) ENGINE=InnoDB;

-- Booking protocol: events reported by the terminals (the badge is not resolved).
CREATE TABLE KORPUSDB.O2009BUCHPROT (
  BPRNUM  BIGINT       NOT NULL AUTO_INCREMENT,
  BPRTRM  VARCHAR(255) NULL,                  -- terminal
  BPRZLS  INT          NOT NULL,              -- reader number
  BPRAWV  VARCHAR(20)  NULL,                  -- badge number as presented
  BPRDAT  DATETIME     NOT NULL,              -- event date and time
  BPRDTE  DATETIME     NOT NULL,              -- event date and time (same value)
  BPRFCD  VARCHAR(20)  NULL,                  -- function code
  BPRERG  INT          NOT NULL,              -- result number
  BPRVAR  VARCHAR(20)  NULL,                  -- variant, '' from the terminals
  PRIMARY KEY (BPRNUM)
) ENGINE=InnoDB;
