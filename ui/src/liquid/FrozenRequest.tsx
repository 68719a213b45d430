// A Cosmos signing request as its review froze it: where and as whom it is
// signed, the fee, gas and memo, and every field of its message.
import type { ComponentChildren } from 'preact';
import { shortenMiddle } from '../chains/format';
import type { SignRequest } from '../native/types';

function Row({ label, children }: { label: string; children: ComponentChildren }) {
  return (
    <div class="vault-row">
      <span>{label}</span>
      <strong>{children}</strong>
    </div>
  );
}

export function FrozenRequest({ req, cls, children }: { req: SignRequest; cls: string; children?: ComponentChildren }) {
  const message = Object.entries((req.intent ?? {}) as Record<string, unknown>);
  return (
    <div class={`fee-box ${cls}`}>
      <Row label="Signs on">
        {req.chain_id} · account {String(req.account_number)} · sequence {String(req.sequence)}
      </Row>
      {message.map(([k, v]) => (
        <Row key={k} label={k}>
          {String(v)}
        </Row>
      ))}
      <Row label="Fee · gas">
        {req.fee_amount} {req.fee_denom} · {req.gas_limit}
      </Row>
      <Row label="Memo">
        <span title={req.memo}>{req.memo ? shortenMiddle(req.memo, 24, 12) : 'none'}</span>
      </Row>
      {children}
    </div>
  );
}

export { Row as FrozenRow };
