// The ledger's worker: the book of cost-basis ledgers, served to the page
// that started it (see ledgerLink).
import { serveLedger, type LedgerPort } from './ledgerLink';

serveLedger(self as unknown as LedgerPort);
