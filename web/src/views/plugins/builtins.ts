// The plugins shipped with the program. They are manifests like any other and pass the same
// schema; only these may use ids beginning `quillfen.`.

import { parseManifest, type Manifest } from './manifest';

const RAW: readonly unknown[] = [
  {
    id: 'quillfen.finances',
    version: '1.0.0',
    format: 2,
    name: { ru: 'Финансы', en: 'Finances' },
    description: { ru: 'Доходы и расходы с итогами и балансом.', en: 'Income and expenses with totals and a balance.' },
    sections: [
      {
        id: 'transactions',
        name: { ru: 'Операции', en: 'Transactions' },
        description: { ru: 'Каждая операция — страница Markdown.', en: 'Each transaction is a Markdown page.' },
        icon: 'wallet',
        fields: [
          { id: 'amount', label: { ru: 'Сумма', en: 'Amount' }, type: 'number', required: true, min: 0 },
          {
            id: 'kind',
            label: { ru: 'Тип', en: 'Type' },
            type: 'select',
            required: true,
            options: [
              { id: 'income', label: { ru: 'Доход', en: 'Income' } },
              { id: 'expense', label: { ru: 'Расход', en: 'Expense' } },
            ],
          },
          { id: 'date', label: { ru: 'Дата', en: 'Date' }, type: 'date' },
          { id: 'note', label: { ru: 'Заметка', en: 'Note' }, type: 'text' },
        ],
        views: [
          { id: 'all', name: { ru: 'Все', en: 'All' }, type: 'table', fields: ['amount', 'kind', 'date'], sort: { field: 'date', direction: 'desc' } },
          { id: 'expenses', name: { ru: 'Расходы', en: 'Expenses' }, type: 'list', filters: [{ field: 'kind', equals: 'expense' }] },
          { id: 'by-kind', name: { ru: 'По типу', en: 'By type' }, type: 'board', groupBy: 'kind' },
          { id: 'calendar', name: { ru: 'Календарь', en: 'Calendar' }, type: 'calendar', dateBy: 'date' },
        ],
        metrics: [
          { id: 'count', label: { ru: 'Операций', en: 'Transactions' }, type: 'count' },
          { id: 'income', label: { ru: 'Доходы', en: 'Income' }, type: 'sum', field: 'amount', filters: [{ field: 'kind', equals: 'income' }] },
          { id: 'balance', label: { ru: 'Баланс', en: 'Balance' }, type: 'balance', field: 'amount', subtract: { field: 'kind', equals: 'expense' } },
        ],
      },
    ],
  },
  {
    id: 'quillfen.clients',
    version: '1.0.0',
    format: 2,
    name: { ru: 'Клиенты', en: 'Clients' },
    description: { ru: 'Клиенты, контакты и стадии работы.', en: 'Clients, contacts and stages of work.' },
    sections: [
      {
        id: 'clients',
        name: { ru: 'Клиенты', en: 'Clients' },
        icon: 'people',
        fields: [
          { id: 'company', label: { ru: 'Компания', en: 'Company' }, type: 'text' },
          { id: 'email', label: { ru: 'Почта', en: 'Email' }, type: 'text' },
          { id: 'site', label: { ru: 'Сайт', en: 'Website' }, type: 'url' },
          {
            id: 'stage',
            label: { ru: 'Стадия', en: 'Stage' },
            type: 'select',
            options: [
              { id: 'lead', label: { ru: 'Интерес', en: 'Lead' } },
              { id: 'active', label: { ru: 'В работе', en: 'Active' } },
              { id: 'done', label: { ru: 'Завершён', en: 'Done' } },
            ],
          },
          { id: 'next', label: { ru: 'Следующий контакт', en: 'Next contact' }, type: 'date' },
          { id: 'value', label: { ru: 'Сумма сделки', en: 'Deal value' }, type: 'number', min: 0 },
        ],
        views: [
          { id: 'table', name: { ru: 'Таблица', en: 'Table' }, type: 'table', fields: ['company', 'stage', 'next', 'value'] },
          { id: 'stages', name: { ru: 'Стадии', en: 'Stages' }, type: 'board', groupBy: 'stage' },
          { id: 'cards', name: { ru: 'Карточки', en: 'Cards' }, type: 'gallery', fields: ['company', 'email'] },
        ],
        metrics: [
          { id: 'count', label: { ru: 'Клиентов', en: 'Clients' }, type: 'count' },
          { id: 'value', label: { ru: 'Сделки', en: 'Deals' }, type: 'sum', field: 'value' },
        ],
      },
    ],
  },
  {
    id: 'quillfen.decisions',
    version: '1.0.0',
    format: 2,
    name: { ru: 'Решения', en: 'Decisions' },
    description: { ru: 'Журнал решений: что решили, почему и когда пересмотреть.', en: 'A decision log: what was decided, why and when to review it.' },
    sections: [
      {
        id: 'decisions',
        name: { ru: 'Решения', en: 'Decisions' },
        icon: 'book',
        fields: [
          {
            id: 'status',
            label: { ru: 'Статус', en: 'Status' },
            type: 'select',
            required: true,
            options: [
              { id: 'proposed', label: { ru: 'Предложено', en: 'Proposed' } },
              { id: 'accepted', label: { ru: 'Принято', en: 'Accepted' } },
              { id: 'rejected', label: { ru: 'Отклонено', en: 'Rejected' } },
            ],
          },
          { id: 'decided', label: { ru: 'Дата решения', en: 'Decided on' }, type: 'date' },
          { id: 'review', label: { ru: 'Пересмотреть', en: 'Review on' }, type: 'date' },
          { id: 'owner', label: { ru: 'Ответственный', en: 'Owner' }, type: 'text' },
        ],
        views: [
          { id: 'log', name: { ru: 'Журнал', en: 'Log' }, type: 'table', fields: ['status', 'decided', 'owner'], sort: { field: 'decided', direction: 'desc' } },
          { id: 'status', name: { ru: 'По статусу', en: 'By status' }, type: 'board', groupBy: 'status' },
        ],
        metrics: [{ id: 'accepted', label: { ru: 'Принято', en: 'Accepted' }, type: 'count', filters: [{ field: 'status', equals: 'accepted' }] }],
      },
    ],
    commands: [
      {
        id: 'adr',
        name: { ru: 'Новая запись решения (ADR)', en: 'New decision record (ADR)' },
        kind: 'page',
        fields: [
          { id: 'title', label: { ru: 'Название', en: 'Title' }, type: 'line', required: true },
          { id: 'context', label: { ru: 'Контекст', en: 'Context' }, type: 'text' },
        ],
        path: 'Decisions/{{date}} {{title}}.md',
        body: '# {{title}}\n\nDate: {{date}}\n\n## Context\n\n{{context}}\n\n## Decision\n\n## Consequences\n',
      },
    ],
  },
  {
    id: 'quillfen.prompts',
    version: '1.0.0',
    format: 2,
    name: { ru: 'Навыки и промпты', en: 'Skills and prompts' },
    description: { ru: 'Промпты и навыки для агентов, с тегами и оценкой.', en: 'Prompts and skills for agents, with tags and a rating.' },
    sections: [
      {
        id: 'prompts',
        name: { ru: 'Промпты', en: 'Prompts' },
        icon: 'puzzle',
        fields: [
          {
            id: 'kind',
            label: { ru: 'Вид', en: 'Kind' },
            type: 'select',
            options: [
              { id: 'prompt', label: { ru: 'Промпт', en: 'Prompt' } },
              { id: 'skill', label: { ru: 'Навык', en: 'Skill' } },
            ],
          },
          { id: 'tags', label: { ru: 'Теги', en: 'Tags' }, type: 'text' },
          { id: 'rating', label: { ru: 'Оценка', en: 'Rating' }, type: 'number', min: 0, max: 5 },
          { id: 'tested', label: { ru: 'Проверен', en: 'Tested' }, type: 'check' },
        ],
        views: [
          { id: 'library', name: { ru: 'Библиотека', en: 'Library' }, type: 'gallery', fields: ['kind', 'tags', 'rating'] },
          { id: 'table', name: { ru: 'Таблица', en: 'Table' }, type: 'table', sort: { field: 'rating', direction: 'desc' } },
        ],
        metrics: [{ id: 'count', label: { ru: 'Всего', en: 'Total' }, type: 'count' }],
      },
    ],
    commands: [{ id: 'skills', name: { ru: 'Найти навыки', en: 'Find skills' }, kind: 'search', query: 'tag:skill' }],
  },
  {
    id: 'quillfen.game-items',
    version: '1.0.0',
    format: 2,
    name: { ru: 'Игровые предметы', en: 'Game items' },
    description: { ru: 'Предметы игры или кампании: редкость, цена, вес.', en: 'Items of a game or campaign: rarity, price, weight.' },
    sections: [
      {
        id: 'items',
        name: { ru: 'Предметы', en: 'Items' },
        icon: 'list',
        fields: [
          {
            id: 'rarity',
            label: { ru: 'Редкость', en: 'Rarity' },
            type: 'select',
            options: [
              { id: 'common', label: { ru: 'Обычный', en: 'Common' } },
              { id: 'rare', label: { ru: 'Редкий', en: 'Rare' } },
              { id: 'legendary', label: { ru: 'Легендарный', en: 'Legendary' } },
            ],
          },
          { id: 'price', label: { ru: 'Цена', en: 'Price' }, type: 'number', min: 0 },
          { id: 'weight', label: { ru: 'Вес', en: 'Weight' }, type: 'number', min: 0 },
          { id: 'equipped', label: { ru: 'Надет', en: 'Equipped' }, type: 'check' },
        ],
        views: [
          { id: 'table', name: { ru: 'Таблица', en: 'Table' }, type: 'table' },
          { id: 'rarity', name: { ru: 'По редкости', en: 'By rarity' }, type: 'board', groupBy: 'rarity' },
          { id: 'gallery', name: { ru: 'Галерея', en: 'Gallery' }, type: 'gallery', fields: ['rarity', 'price'] },
        ],
        metrics: [
          { id: 'count', label: { ru: 'Предметов', en: 'Items' }, type: 'count' },
          { id: 'price', label: { ru: 'Общая цена', en: 'Total price' }, type: 'sum', field: 'price' },
          { id: 'weight', label: { ru: 'Вес надетого', en: 'Equipped weight' }, type: 'sum', field: 'weight', filters: [{ field: 'equipped', equals: true }] },
        ],
      },
    ],
  },
];

/** The built-in manifests, checked once when first asked for. */
let parsed: readonly Manifest[] | null = null;

export function builtinManifests(): readonly Manifest[] {
  parsed ??= RAW.map((raw) => parseManifest(raw));
  return parsed;
}

export function builtinManifest(id: string): Manifest | undefined {
  return builtinManifests().find((m) => m.id === id);
}
